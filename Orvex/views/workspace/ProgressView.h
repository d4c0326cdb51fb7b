#pragma once

#include "UView.h"

class App;
class UProgressBar;
class URectangle;
class UText;

// The overlay over an app's icon while an operation runs on the app: a
// translucent dark square with round corners, a thin progress bar and a
// one-line status text, 4 px inside its edges. It takes no mouse input, so
// clicks reach the icon below. Its owner gives it the icon's rectangle, sets
// the bar's value and the texts as the operation goes on, and calls
// showSetupFail when it fails (the text turns light pink, "SetupFail").
class ProgressView : public UView {
public:
    // Kinds: 0 app tiles, cards and the market page ("Installing" over
    // "#80000000"); 1 the built-in app's install page ("Initializing" over
    // "#40000000").
    ProgressView(App* app, int kind);

    void onCreated() override;
    // The app's failure shows, else the bar follows the install progress.
    void relayout() override;

    void showSetupFail();

    UProgressBar* getBar() const { return m_bar; }
    UText* getText() const { return m_text; }
    URectangle* getBackground() const { return m_background; }

private:
    App* m_app;
    int m_kind;
    URectangle* m_background = nullptr;
    UProgressBar* m_bar = nullptr;
    UText* m_text = nullptr;
};
