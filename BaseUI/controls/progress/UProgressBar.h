#pragma once

#include "URectangle.h"

class UText;

// A percentage shown as a rounded horizontal bar ("Type" 0) or as a ring
// ("Type" 1; other types draw nothing). It can drive a text shape of its
// owner: the text shows the percentage as "%d %", and while a status text is
// set and the value stands still it alternates every second between the
// percentage and the status text, until the value reaches 100 or the owner
// stops it.
//
// The text shape belongs to the owner, who keeps it alive while the bar lives.
class UProgressBar : public URectangle {
    U_DECLARE_CLASS(UProgressBar)
public:
    // "BarColor" grey, "ProgressColor" green, "Stroke" light grey, corner
    // radii 4.
    UProgressBar();
    // Ends the status timer; the text shape is left alone.
    ~UProgressBar() override;

    // The value as "%d".
    UString getValue() override;
    // The text read as a decimal number, then setValue.
    void setValue(const UString& text) override;
    // The bar (its empty part in "BarColor", the filled part in
    // "ProgressColor") or the ring (track and arc) with their outlines.
    void paintBackground(UPainter& painter) override;

    // 0 to 100: stored, shown in the text shape and repainted; any other value
    // is refused (false) and changes nothing.
    bool setValue(int32_t percent);
    int32_t getPercent() const { return m_value; }
    // Stores the text and starts the status timer, once.
    void setStatusText(const UString& text);
    const UString& getStatusText() const { return m_statusText; }
    void setTextShape(UText* text) { m_textShape = text; }
    UText* getTextShape() const { return m_textShape; }
    // Set by the owner to end the alternation (an install failed); every
    // accepted value clears it.
    void setStopped(bool stopped) { m_stopped = stopped; }
    bool isStopped() const { return m_stopped; }
    // The status timer of the UI service; 0 when none was started.
    uint32_t getStatusTimer() const { return m_statusTimer; }

    // One tick of the status timer (each second): false ends the timer.
    bool onStatusTimer();

    virtual bool setProgressColor(int32_t argb);
    virtual int32_t getProgressColor();
    virtual bool setBarColor(int32_t argb);
    virtual int32_t getBarColor();
    virtual bool setType(int32_t type);
    virtual int32_t getType();

private:
    void paintBar(UPainter& painter);
    void paintRing(UPainter& painter);

    int32_t m_value = 0;
    int32_t m_lastSeenValue = 0;
    UText* m_textShape = nullptr;    // the owner's
    UString m_statusText;
    bool m_stopped = false;
    uint32_t m_statusTimer = 0;
};
