/*
 * Shows either the program's own about page or, when the model's "type" is "Upgrade", the page of
 * the latest release. onCreated picks the mode, builds a fixed head with empty texts and a
 * scrolled markdown body below it, then has buildContent and refreshInfoTexts fill them by id. On
 * an upgrade page the size is fetched on a pool thread and comes back to the UI thread. relayout
 * runs both fill steps again, which is how the texts follow a change of language.
 */
#include "OrvexInfoView.h"

#include "AppContext.h"
#include "AppManager.h"
#include "BaseUI.h"
#include "ClientRelease.h"
#include "MPTool.h"
#include "ThreadPool.h"
#include "UController.h"
#include "UButton.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULine.h"
#include "ULocalization.h"
#include "UMarkdown.h"
#include "UModel.h"
#include "UScrollView.h"
#include "UText.h"
#include "Util.h"

U_IMPLEMENT_CLASS(OrvexInfoView, UControllerView)

namespace {

// The head: the dialog layout's margins (40 at the sides and top, 20 below),
// the info block's 80 rows and the separator's 10.
constexpr int32_t margin = 40;
constexpr int32_t headHeight = 170;
constexpr int32_t infoWidth = 600;

UString tr(const char* key)
{
    return ULocalization::tr(UString(key));
}

// A null id leaves the shape without one, so the fill steps that search by id pass it over.
UText* makeText(const UString& text, const char* style, const char* id)
{
    auto* shape = new UText(text, UString(style));
    if (id)
        shape->setID(UString(id));
    return shape;
}

// Picks between the two sets of release texts; without a localization object the non-English ones
// are used.
bool english()
{
    ULocalization* localization = AppContext::getInstance(true)->getLocalization();
    return localization && localization->getLanguage() == "English";
}

} // namespace

OrvexInfoView::OrvexInfoView()
{
    setTitle(UString("Quarrin Skiff"));
}

OrvexInfoView::~OrvexInfoView() = default;

UString OrvexInfoView::modelText(const char* key)
{
    UController* controller = getController(true);
    UModel* model = controller ? controller->getModel(true) : nullptr;
    return model ? model->getAttribute(UString(key), UValue(UString())).toString() : UString();
}

// 1048576 is 1024 * 1024, so 5767168 bytes read as "5.50 M" after the translated word.
UString OrvexInfoView::formatSize(int64_t bytes)
{
    const float megabytes = static_cast<float>(static_cast<uint32_t>(bytes)) * (1.0f / 1048576.0f);
    return UString::format("%s : %3.2f M", tr("Size").c_str(), static_cast<double>(megabytes));
}

// The stamp is what follows the "+": "1.2+YYYYMMDDhhmm" gives "YYYY-MM-DD", and whatever comes
// after the eighth character is dropped. The second argument of substring is a length. A version
// without "+" has an empty stamp and gets the fixed date.
UString OrvexInfoView::formatUpdateTime(const UString& version)
{
    const int plus = version.indexOf('+');
    const UString digits = plus < 0 ? UString() : version.substring(plus + 1);
    // A build stamp shorter than a date reads as the fixed date too.
    if (digits.length() < 8)
        return tr("UpdateTime") + ":  2016-01-01";
    return tr("UpdateTime") + ":  " + digits.substring(0, 4) + "-" + digits.substring(4, 2) + "-" + digits.substring(6, 2);
}

void OrvexInfoView::onCreated()
{
    UControllerView::onCreated();
    const UString title = modelText("title");
    if (!title.isEmpty())
        setTitle(title);
    m_upgrade = modelText("type") == "Upgrade";
    if (m_upgrade) {
        m_release = AppManager::getInstance()->getLatestRelease(false);
        // The page then stays empty, and m_markdown stays null, which makes relayout() skip the
        // fill steps.
        if (!m_release)
            return;
        m_version = m_release->version;
        m_description = english() ? m_release->enDescription : m_release->description;
        m_source = english() ? m_release->enFeature : m_release->feature;
    } else {
        // The about page's body is not set here; buildContent puts it together from the
        // translation table.
        m_version = MPTool::instance()->getProductVersion();
    }
    if (m_description.isEmpty())
        m_description = tr("OrvexInfo");

    getLayout(true, UString("ULayout"));
    auto* head = new UView();
    addChild(head);
    head->setLeft(0)->setTop(0)->setToRight(0)->setHeight(headHeight);
    UFlowLayout* flow = head->getFlowLayout(UString("dialog"));

    auto* icon = new UImage(UString("icon_orvex"));
    icon->setWidth(60)->setHeight(66);
    icon->setPaddingTop(6);
    icon->setAnchor(2);
    icon->setBright(100);
    flow->addItem(icon);
    if (m_upgrade) {
        auto* upgrade = new UButton(UString("Upgrade"), UString("searchitem"));
        upgrade->setID(UString("upgrade"));
        upgrade->setHeight(26);
        flow->placeItem(upgrade, 0, 2);
    }
    auto* info = new UView();
    info->setWidth(infoWidth)->setHeight(80);
    flow->addItem(info);
    UFlowLayout* lines = info->getFlowLayout(UString("searchinfo"));
    auto* line1 = new UView();
    line1->setID(UString("line1"));
    line1->setWidth(infoWidth)->setHeight(24);
    lines->addItem(line1);
    auto* line2 = new UView();
    line2->setID(UString("line2"));
    line2->setWidth(infoWidth)->setHeight(20);
    lines->placeItem(line2, 1, 0);
    auto* line3 = new UView();
    line3->setID(UString("line3"));
    line3->setWidth(infoWidth)->setHeight(20);
    lines->placeItem(line3, 1, 0);

    line1->getFlowLayout(UString())->addItem(makeText(UString("QuarrinOrvex"), "searchinfoname", "OrvexName"));
    // Puts a text at fixed columns of the second line: version 0 to 260, size 260 to 400, time 400
    // to 600. The texts start empty and are filled by refreshInfoTexts.
    const auto placeAt = [line2](UText* text, int32_t left, int32_t right) {
        text->setLineAnchor(UString("middle"));
        line2->addChild(text);
        text->setBounds(URect {left, 0, right, 20});
    };
    placeAt(makeText(UString(), nullptr, "OrvexVersion"), 0, 260);
    if (m_upgrade) {
        placeAt(makeText(UString(), nullptr, "OrvexSize"), 260, 400);
        placeAt(makeText(UString(), nullptr, "OrvexTime"), 400, infoWidth);
    }
    UText* description = makeText(m_upgrade ? m_description : UString("Copyright"), "searchinfodesc",
                                  m_upgrade ? "OrvexDescription" : nullptr);
    description->setAutoWrap(true);
    description->setLineAnchor(UString("start"));
    line3->addChild(description);
    description->setPosition(1);
    description->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);

    auto* separator = new ULine(UString("separator"));
    head->addChild(separator);
    separator->setPosition(1);
    // The line takes the last 10 of the head, from 160 to 170, and the content view starts right
    // below at 170.
    separator->setLeft(margin)->setToRight(margin)->setTop(headHeight - 10)->setHeight(10);

    auto* content = new UView();
    addChild(content);
    content->setLeft(margin)->setTop(headHeight)->setToRight(0)->setToBottom(0);
    content->getLayout(true, UString("ULayout"));
    auto* scroll = new UScrollView();
    content->addChild(scroll);
    scroll->setLeft(0)->setTop(0)->setToRight(0)->setToBottom(0);
    // Has to come before setContentView, because the first call makes m_markdown.
    buildContent();
    scroll->setContentView(m_markdown);
    // The size is not known yet, so its text shows "..." until fetchSize answers.
    refreshInfoTexts();
    if (m_upgrade)
        fetchSize();
}

void OrvexInfoView::fetchSize()
{
    // Only reached on an upgrade page, after onCreated has made sure of m_release. The copy spares
    // the pool thread from reading the view's members.
    const UString href = m_release->href;
    ThreadPool* pool = AppContext::getInstance(true)->getThreadPool();
    if (!pool)
        return;
    // The pool thread does the slow lookup and hands `this` on without reading members through it;
    // they are written in the inner lambda, which is posted back to the UI side.
    pool->post([this, href] {
        // Only a web address is asked; otherwise the running program's file
        // stands for the package.
        const int64_t bytes = Util::isWebAddress(href) ? Util::getUrlContentLength(href)
                                                       : Util::getFileSize(MPTool::instance()->getProgramPath());
        BaseUI::postIfAlive(
            this, BaseUI::KindControllerView,
            [this, bytes] {
                // Both are set before the refresh, which chooses between the size and "..." by
                // m_sizeKnown.
                m_size = bytes;
                m_sizeKnown = true;
                refreshInfoTexts();
            },
            false);
    });
}

void OrvexInfoView::buildContent()
{
    if (!m_upgrade) {
        // Spaces before the line ends and the empty line after them separate markdown paragraphs;
        // `t` closes the bold heading and breaks the line.
        const UString s1("  \r\n  \r\n");
        const UString s2("    \r\n  \r\n");
        const UString t("**    \r\n");
        UString source = "### " + tr("OrvexProfile") + s1 + tr("OrvexInfo") + s2;
        // Each round adds one bullet: for n = 1 the bold text of "AboutInfo_1", then that of
        // "AboutInfo_1_Describe". The gap s1 goes between bullets, not after the ninth.
        for (int n = 1; n <= 9; ++n) {
            const UString key = UString::format("AboutInfo_%d", n);
            source = source + "- **" + ULocalization::tr(key) + t + ULocalization::tr(key + "_Describe");
            if (n < 9)
                source = source + s1;
        }
        m_source = source;
    } else if (m_release) {
        // Chosen again on each call, as the language may have changed since onCreated.
        m_description = english() ? m_release->enDescription : m_release->description;
        m_source = english() ? m_release->enFeature : m_release->feature;
    }
    if (m_description.isEmpty())
        m_description = tr("OrvexInfo");
    if (UShape* description = findChild(UString("#OrvexDescription"), true))
        description->setValue(m_description);
    // Made once and then kept, since the scroll view holds it as its content; later calls only
    // change its text.
    if (!m_markdown)
        m_markdown = new UMarkdown(this, UString());
    // Rendered again only when the text changed (another language).
    if (!m_source.isEmpty() && m_source != m_rendered) {
        // Noted first, so that a buildContent call during setText would find nothing new to
        // render.
        m_rendered = m_source;
        m_markdown->setText(m_source);
    }
}

void OrvexInfoView::refreshInfoTexts()
{
    // Each text is looked up by type and id and skipped when absent, as size and time are on the
    // about page.
    if (auto* version = dynamic_cast<UText*>(findChild(UString("UText#OrvexVersion"), true)))
        version->setText(tr("Version") + ":  " + m_version);
    if (auto* size = dynamic_cast<UText*>(findChild(UString("UText#OrvexSize"), true)))
        size->setText(m_sizeKnown ? formatSize(m_size) : tr("Size") + " : ...");
    if (auto* time = dynamic_cast<UText*>(findChild(UString("UText#OrvexTime"), true)))
        time->setText(formatUpdateTime(m_version));
}

void OrvexInfoView::relayout()
{
    // Null until onCreated has come to buildContent, so an earlier relayout only does the base's
    // work. The texts are renewed before the base call, which then lays out the new ones.
    if (m_markdown) {
        refreshInfoTexts();
        buildContent();
    }
    UView::relayout();
}
