#include "UMarkdown.h"

#include "BaseUI.h"
#include "Log.h"
#include "UController.h"
#include "UControllerView.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "UText.h"

#include <string>

U_IMPLEMENT_CLASS(UMarkdown, UView)

namespace {

// Kinds of the construct scanned last: adjacent bold or italic spans merge.
enum class Kind {
    None,
    Heading,
    Bold,
    Italic,
    Picture,
    Link,
    LineBreak,
    Plain,
};

// A forward search of the scan that remembers its last answer. Searches of one kind
// start from positions that only grow, and every start between the last one and its
// answer has that same answer (nothing matches in between): a run of markers or of
// unclosed brackets is searched once, not once per character, so a scan stays linear.
class RememberedSearch {
public:
    template <class Search>
    size_t operator()(size_t from, Search search)
    {
        if (m_from != std::string::npos && from >= m_from && (m_found == std::string::npos || from <= m_found))
            return m_found;
        m_from = from;
        m_found = search(from);
        return m_found;
    }

private:
    size_t m_from = std::string::npos;
    size_t m_found = std::string::npos;
};

// Every character the scanner looks at is ASCII, and no byte of a multi-byte
// UTF-8 sequence is, so the scan runs over bytes: a byte position stands for
// the code point that starts there, and cuts never split a sequence.
class Tokenizer {
public:
    Tokenizer(const std::string& source, std::vector<UString>& tokens)
        : m_s(source)
        , m_tokens(tokens)
    {
    }

    void run()
    {
        const size_t n = m_s.size();
        size_t i = 0;
        while (i < n) {
            const size_t next = step(i);
            i = next > i ? next : i + 1;
        }
        flushText(m_pending, n);
    }

private:
    static constexpr size_t none = std::string::npos;

    // Handles the character at i; answers where scanning goes on (i itself
    // means the next character).
    size_t step(size_t i)
    {
        switch (m_s[i]) {
        case '\n': return onNewline(i);
        case '#': return onHash(i);
        case '*': return onStar(i);
        case '_': return onUnderscore(i);
        case '!': return onBang(i);
        case '[': return onBracket(i);
        default:
            m_last = Kind::Plain;
            return i;
        }
    }

    size_t onNewline(size_t i)
    {
        if (i < 2)
            return i;
        const char before = m_s[i - 1];
        const bool lineBreak = before == '\t' || before == '\n' || (before == ' ' && m_s[i - 2] == ' ');
        if (!lineBreak)
            return i;
        // After an empty line the pending text runs up to this newline: with
        // nothing else pending and a line begun, that is the full-stop line.
        // The text that ends a paragraph stays on its line, and a heading,
        // which took its own newline, ends its paragraph here.
        const bool afterHeading = m_last == Kind::Heading && m_pending == i;
        if (!afterHeading)
            flushText(m_pending, before == '\n' ? i + 1 : i);
        m_newLine = true;
        m_pending = i + 1;
        m_last = Kind::LineBreak;
        return i;
    }

    size_t onHash(size_t i)
    {
        if (i != 0 && m_s[i - 1] != '\n')
            return i;
        const size_t m = m_s.find_first_not_of('#', i + 1);
        if (m == none || m - i > 6 || (m_s[m] != ' ' && m_s[m] != '\t'))
            return i;
        flushText(m_pending, i);
        size_t end = m_s.find('\n', m);
        if (end == none)
            end = m_s.size();
        append(UString::format("%c#%d ", mark(), static_cast<int>(m - i)) + trimmed(m, end));
        m_pending = end + 1;
        m_newLine = true;
        m_last = Kind::Heading;
        return end + 1;
    }

    size_t onStar(size_t i)
    {
        if (i + 1 >= m_s.size() || m_s[i + 1] != '*')
            return i;
        const size_t s = m_starRunEnd(i + 2, [this](size_t at) { return m_s.find_first_not_of('*', at); });
        if (s == none)
            return i;
        const size_t e = m_boldEnd(s, [this](size_t at) { return m_s.find("**", at); });
        if (e == none)
            return i;
        span(i, s, e, Kind::Bold, "%c* ");
        m_pending = e + 2;
        return e + 2;
    }

    size_t onUnderscore(size_t i)
    {
        if (i + 1 >= m_s.size())
            return i;
        const size_t s = m_underscoreRunEnd(i + 1, [this](size_t at) { return m_s.find_first_not_of('_', at); });
        if (s == none)
            return i;
        const size_t e = m_italicEnd(s, [this](size_t at) { return m_s.find('_', at); });
        if (e == none)
            return i;
        span(i, s, e, Kind::Italic, "%c_ ");
        m_pending = e + 1;
        return e + 1;
    }

    // A bold or italic span of the inner text [s, e) that starts at i.
    void span(size_t i, size_t s, size_t e, Kind kind, const char* format)
    {
        const size_t before = m_tokens.size();
        flushText(m_pending, i);
        const UString inner = trimmed(s, e);
        // Spans written back to back join; a text between them (even one that
        // only holds markers) keeps them apart.
        if (m_last == kind && m_tokens.size() == before && m_lastSpanToken == before && before > 0)
            m_tokens.back() += inner;
        else
            append(UString::format(format, mark()) + inner);
        m_lastSpanToken = m_tokens.size();
        m_newLine = false;
        m_last = kind;
    }

    size_t onBang(size_t i)
    {
        const size_t n = m_s.size();
        if (i + 1 >= n || m_s[i + 1] != '[')
            return i;
        const size_t b = m_pictureLabelEnd(i + 1, [this](size_t at) { return m_s.find(']', at); });
        if (b == none || b + 1 >= n || m_s[b + 1] != '(')
            return i;
        const size_t p = m_pictureEnd(b + 3, [this](size_t at) { return m_s.find(')', at); });
        if (p == none)
            return i;
        flushText(m_pending, i);
        UString address = trimmed(b + 2, p);
        // A title in quotes after the address is dropped.
        const int quote = address.indexOf('"');
        if (quote >= 0)
            address = address.substring(0, quote).trim();
        append(UString::format("%c! ", mark()) + address);
        m_newLine = false;
        m_pending = p + 1;
        m_last = Kind::Picture;
        return p + 1;
    }

    size_t onBracket(size_t i)
    {
        const size_t n = m_s.size();
        const size_t b = m_linkLabelEnd(i + 1, [this](size_t at) { return m_s.find(']', at); });
        if (b == none || b + 1 >= n || m_s[b + 1] != '(')
            return i;
        const size_t p = m_linkEnd(b + 2, [this](size_t at) { return m_s.find(')', at); });
        if (p == none)
            return i;
        const auto newline = [this](size_t at) { return m_s.find('\n', at); };
        if (m_labelNewline(i + 1, newline) < b || m_addressNewline(b + 2, newline) < p)
            return i;
        const std::string label = m_s.substr(i + 1, b - i - 1);
        const std::string address = m_s.substr(b + 2, p - b - 2);
        flushText(m_pending, i);
        append(UString::format("%c[ ", mark()) + UString(label) + "]" + UString(address));
        m_newLine = false;
        m_pending = p + 1;
        m_last = Kind::Link;
        return p + 1;
    }

    void flushText(size_t from, size_t to)
    {
        if (to <= from || from >= m_s.size())
            return;
        const UString text = trimmed(from, to);
        if (!text.isEmpty()) {
            append(UString::format("%c  ", mark()) + text);
            m_newLine = false;
        } else if (m_newLine) {
            append(UString(".  ."));
        }
    }

    UString trimmed(size_t from, size_t to) const
    {
        to = std::min(to, m_s.size());
        if (to <= from)
            return UString();
        return UString(m_s.substr(from, to - from)).trim();
    }

    char mark() const { return m_newLine ? '.' : ','; }
    void append(UString token) { m_tokens.push_back(std::move(token)); }

    const std::string& m_s;
    std::vector<UString>& m_tokens;
    size_t m_pending = 0;
    bool m_newLine = false;
    Kind m_last = Kind::None;
    // The token count right after the last bold or italic span was written.
    size_t m_lastSpanToken = 0;
    // One remembered search per kind and starting offset.
    RememberedSearch m_starRunEnd, m_boldEnd, m_underscoreRunEnd, m_italicEnd;
    RememberedSearch m_pictureLabelEnd, m_pictureEnd, m_linkLabelEnd, m_linkEnd;
    RememberedSearch m_labelNewline, m_addressNewline;
};

int fontSizeOfLevel(int level)
{
    static constexpr int sizes[] = {18, 16, 14, 12, 10, 8};
    return level >= 1 && level <= 6 ? sizes[level - 1] : 12;
}

} // namespace

UMarkdown::UMarkdown(const UString& name)
    : UView(name)
{
    setPointerEvents(PointerSelf);
}

UMarkdown::UMarkdown(UGroup* host, const UString& name)
    : UMarkdown(name)
{
    m_host = host;
}

UMarkdown::~UMarkdown() = default;

void UMarkdown::onCreated()
{
    UView::onCreated();
    if (!m_source.isEmpty())
        render();
}

void UMarkdown::setText(const UString& source)
{
    m_source = source;
    if (getParent())
        render();
}

void UMarkdown::tokenize(const UString& source, std::vector<UString>& tokens)
{
    const UString text = source.replace("\r\n", "\n");
    Tokenizer(text.str(), tokens).run();
}

bool UMarkdown::isPictureAllowed(const UString& source)
{
    const UString lower = source.trim().toLower();
    if (lower.startsWith("http://") || lower.startsWith("https://"))
        return true;
    // A guard of paths looks at bytes: a ':' or '\\' inside a malformed sequence still
    // reaches the file system as that byte.
    const std::string& bytes = lower.str();
    if (bytes.empty() || bytes[0] == '/' || bytes[0] == '~' || bytes.find_first_of(":\\") != std::string::npos)
        return false;
    for (const UString& part : lower.split('/')) {
        if (part == "..")
            return false;
    }
    return true;
}

void UMarkdown::render()
{
    removeAllChildren(false);
    std::vector<UString> tokens;
    tokenize(m_source, tokens);
    UFlowLayout* flow = getFlowLayout(UString());
    for (const UString& token : tokens) {
        if (token.byteLength() < 3)
            continue;
        const bool newLine = token.str()[0] == '.';
        const char kind = token.str()[1];
        UShape* shape = nullptr;
        UText* text = nullptr;
        if (kind == '!') {
            const UString source = token.substring(3);
            if (!isPictureAllowed(source)) {
                ULOG_WARN("A picture of the text is neither a web address nor a theme image; left out");
                continue;
            }
            shape = new UImage(source, UString());
        } else if (kind == '#') {
            const int level = token.str()[2] - '0';
            text = new UText(token.substring(4), UString());
            text->setFontSize(fontSizeOfLevel(level));
            text->setFontBold(true);
        } else if (kind == '*') {
            text = new UText(token.substring(3), UString());
            text->setFontBold(true);
            text->setFontSize(12);
        } else if (kind == '_') {
            text = new UText(token.substring(3), UString());
            text->setFontItalic(true);
            text->setFontSize(12);
        } else if (kind == '[') {
            const std::vector<UString> parts = token.substring(3).split(']');
            const UString label = parts.empty() ? UString() : parts[0];
            const UString address = parts.size() > 1 ? parts[1] : UString();
            text = new UText(label, "link");
            text->setLinkTo(address);
            text->setFontSize(12);
            text->addEventHandler("click", [this, address](UShape*, void*) { return onLinkClick(address); });
        } else {
            const UString plain = token.substring(3).replace("<center>", " ").replace("</center>", " ");
            text = new UText(plain, UString());
            text->setFontSize(12);
        }
        if (text) {
            text->setAutoWrap(true);
            shape = text;
        }
        if (flow)
            flow->placeItem(shape, newLine ? 1 : 0, 0);
        else
            addChild(shape);
    }
}

int UMarkdown::onLinkClick(const UString& address)
{
    // The toolkit opened the address before this handler ran. The host may
    // have gone (it is not owned): only a live controller view is asked.
    if (!m_host || !BaseUI::isObjectAlive(m_host, BaseUI::KindControllerView))
        return 1;
    auto* view = dynamic_cast<UControllerView*>(m_host);
    if (!view)
        return 1;
    if (UController* controller = view->getController(true))
        controller->onNotify("openUrl", UValue(address));
    return 1;
}
