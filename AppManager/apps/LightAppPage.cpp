// A web app made from a page: its title, description, browser choice and icon filled
// into the descriptor template "misc/light_app_template.esc".
#include "LightApp.h"

#include "AppManager.h"
#include "DescriptorTemplate.h"
#include "OSInfoImpl.h"
#include "ServerInvoker.h"
#include "Util.h"

#include <cstdlib>

namespace {

const char kTemplateName[] = "misc/light_app_template.esc";
// A page is read up to this many bytes.
constexpr int32_t kPageLimit = 102400;
// A longer title is cut to whole code points within this many bytes.
constexpr int kNameBytes = 24;
// A shorter description is completed with the address.
constexpr int kShortDescription = 16;

// The title cut to its first 24 bytes (whole code points), then before the first of
// the separators that occurs, tried in their order.
UString shortenName(const UString& title)
{
    if (title.byteLength() <= kNameBytes)
        return title;
    // Back from a continuation byte to the start of its code point.
    size_t bytes = kNameBytes;
    while (bytes > 0 && (static_cast<unsigned char>(title.str()[bytes]) & 0xC0) == 0x80)
        --bytes;
    std::string name = title.str().substr(0, bytes);
    for (const char* separator : {" ", "-", ",", "\xEF\xBC\x8C", "(", "\xEF\xBC\x88", ".", "\xE3\x80\x82"}) {
        const size_t at = name.find(separator);
        if (at != std::string::npos)
            name.erase(at);
    }
    return UString(std::move(name));
}

// The system asks for the Chrome runtime only before Windows 10; every other system,
// this one included, takes the modern browser.
bool isOlderWindows()
{
    if (!osInfo || !osInfo->name.startsWith("Windows"))
        return false;
    return std::atoi(osInfo->version.c_str()) < 10;
}

} // namespace

std::vector<UString> collectTagTexts(const UString& markup, const UString& tagName)
{
    std::vector<UString> texts;
    const std::string& text = markup.str();
    size_t position = 0;
    for (const UString& spelling : {tagName.toLower(), tagName.toUpper()}) {
        const std::string opening = "<" + spelling.str();
        for (;;) {
            const size_t start = text.find(opening, position);
            if (start == std::string::npos)
                break;
            const size_t close = text.find('>', start + opening.size());
            if (close == std::string::npos)
                break;
            const size_t next = text.find('<', close + 1);
            if (next == std::string::npos)
                break;
            texts.push_back(UString(text.substr(close + 1, next - close - 1)).trim());
            position = next;
        }
    }
    return texts;
}

UString getTagText(const UString& markup, const UString& tagName)
{
    std::vector<UString> texts = collectTagTexts(markup, tagName);
    return texts.empty() ? UString() : texts.front();
}

bool LightApp::createFromAddress(const UString& address, UString& descriptor)
{
    const UString addr = address.trim(" /");
    const UString page = Util::readFile(addr, kPageLimit).trim();
    if (page.isEmpty())
        return false;

    const UString id = makeGeneratedId(addr, UString("LIGHT"));
    const UString title = getTagText(page, UString("title"));
    const UString name = shortenName(title);

    std::vector<TagAttributes> metas;
    Util::parseTags(page, UString("meta"), metas);
    UString description = Util::findTagAttribute(metas, UString("name=description"), UString("content"));
    if (description.isEmpty())
        description = title;
    if (description.length() < kShortDescription)
        description = description.trim().isEmpty() ? "Web app from: " + addr : description + ". Web app from: " + addr;

    const UString compatibility = Util::findTagAttribute(metas, UString("http-equiv=x-ua-compatible"), UString("content"));
    const bool modern = compatibility.isEmpty() ? page.toLower().startsWith("<!doctype html")
                                                : compatibility.toLower().indexOf(UString("ie=edge")) >= 0;
    UString browser;
    UString resources;
    if (modern && isOlderWindows()) {
        UString version, href;
        if (!AppManager::getChromeRuntimeInfo(version, href))
            version = href = UString();
        browser = "browser=\"chrome\"";
        resources = "<resources><chrome sharable=\"true\" href=\"" + Util::escapeXml(href) + "\" version=\""
            + Util::escapeXml(version) + "\" optional=\"true\"/></resources>";
    } else if (modern) {
        browser = "browser=\"edge\"";
    } else {
        browser = "browser=\"ie\"";
        if (!compatibility.isEmpty())
            browser += " compatibleMode=\"" + Util::escapeXml(compatibility) + "\"";
    }

    std::vector<TagAttributes> links;
    Util::parseTags(page, UString("link"), links);
    UString icon;
    for (const char* filter : {"rel=icon", "rel=apple-touch-icon", "rel=apple-touch-icon-precomposed",
                               "rel=shortcut icon"}) {
        icon = Util::findTagAttribute(links, UString(filter), UString("href"));
        if (!icon.isEmpty())
            break;
    }
    if (icon.isEmpty()) {
        const int scheme = addr.indexOf(UString("://"));
        if (scheme >= 0) {
            const int slash = addr.indexOf('/', scheme + 3);
            icon = (slash < 0 ? addr : addr.substring(0, slash)) + "/favicon.ico";
        }
    } else if (icon.startsWith("//")) {
        icon = (addr.startsWith("https://") ? "https:" : "http:") + icon;
    }

    // Page and address texts go in escaped, so none can add elements or attributes.
    UString text = fillDescriptorTemplate(readDescriptorTemplate(kTemplateName),
                                          {{"{id}", Util::escapeXml(id)},
                                           {"{name}", Util::escapeXml(name)},
                                           {"{codebase}", Util::escapeXml(addr)},
                                           {"{url}", Util::escapeXml(addr)},
                                           {"{icon_url}", Util::escapeXml(icon)},
                                           {"{desc}", Util::escapeXml(description)},
                                           {"{browser}", browser},
                                           {"{resources}", resources},
                                           {"{args}", UString()}});
    const bool kvo = ServerInvoker::getInstance()->isKvoUrl(addr);
    text = text.replace("<app ", UString(kvo ? "<app kvo=\"true\" " : "<app kvo=\"false\" "));
    descriptor = text;
    return true;
}
