/*
 * Builds a rounded backdrop, a progress bar and a status text in onCreated, then keeps the bar in
 * step with the app from relayout. A failure bit in the app's status takes precedence over
 * progress. Until onCreated has run the child pointers are null, and the later methods skip them.
 */
#include "ProgressView.h"

#include "App.h"
#include "UProgressBar.h"
#include "URectangle.h"
#include "UText.h"
#include "UtilText.h"

namespace {

constexpr int32_t inset = 4;
constexpr int32_t cornerRadius = 10;
// The literal is above the int32_t range, hence the cast; 0xFFFFFFFF below becomes -1.
constexpr int32_t barStroke = static_cast<int32_t>(0xFFD3D3D3);
constexpr int32_t textWhite = static_cast<int32_t>(0xFFFFFFFF);
constexpr int32_t failedPink = static_cast<int32_t>(0xFFFFB6C1);

} // namespace

ProgressView::ProgressView(App* app, int kind)
    : UView(UString())
    , m_app(app)
    , m_kind(kind)
{
}

void ProgressView::onCreated()
{
    UView::onCreated();
    setPointerEvents(UShape::PointerNone);
    // The children are sized from the rectangle the view has at this moment, moved to its own
    // origin: (30, 40, 94, 104) gives (0, 0, 64, 64), and the bar and text get (4, 4, 60, 60).
    const URect own = getRect();
    const URect r(0, 0, own.width(), own.height());

    m_background = new URectangle(UString());
    m_background->setBounds(r);
    m_background->setRX(cornerRadius);
    m_background->setRY(cornerRadius);
    m_background->setFill(Util::parseColor(UString(m_kind == 1 ? "#40000000" : "#80000000")));
    m_background->setPointerEvents(UShape::PointerNone);
    addChild(m_background);

    const URect inner(r.left + inset, r.top + inset, r.right - inset, r.bottom - inset);
    m_bar = new UProgressBar();
    m_bar->setBounds(inner);
    m_bar->setPointerEvents(UShape::PointerSelf);
    m_bar->setType(1);
    m_bar->setProgressColor(Util::parseColor(UString("#1A7CC6")));
    m_bar->setBarColor(Util::parseColor(UString("#DFDFD8")));
    m_bar->setStroke(barStroke);
    addChild(m_bar);

    const UString statusKey(m_kind == 1 ? "Initializing" : "Installing");
    // With no app or no progress yet the text starts as "SetupReady"; the bar gets the status key
    // either way.
    const bool started = m_app && m_app->getInstallProgress() > 0;
    m_text = new UText(started ? statusKey : UString("SetupReady"), UString());
    m_text->setID(UString("progressText"));
    m_text->setBounds(inner);
    m_text->setPointerEvents(UShape::PointerNone);
    m_text->setTextAnchor(UString("middle"));
    m_text->setTextColor(textWhite);
    m_text->setFontSize(10);
    m_text->setFontBold(true);
    addChild(m_text);

    m_bar->setTextShape(m_text);
    m_bar->setStatusText(statusKey);
}

void ProgressView::relayout()
{
    if (m_app && m_bar) {
        // Only the lowest bit counts: status 5 shows the failure, 4 lets the bar move.
        if (m_app->getStatus() & 0x1)
            showSetupFail();
        else if (m_bar->getPercent() != m_app->getInstallProgress())
            // Only a change: the bar writes its percentage over the text.
            m_bar->setValue(m_app->getInstallProgress());
    }
    UView::relayout();
}

void ProgressView::showSetupFail()
{
    if (m_bar)
        m_bar->setStopped(true);
    if (m_text) {
        m_text->setTextColor(failedPink);
        m_text->setText(UString("SetupFail"));
    }
}
