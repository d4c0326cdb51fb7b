#include "UMarkdown.h"

#include "BaseUI.h"
#include "Log.h"
#include "UController.h"
#include "UControllerView.h"
#include "UFlowLayout.h"
#include "UImage.h"
#include "ULocalization.h"
#include "UPainter.h"
#include "USpace.h"
#include "UText.h"

#include <algorithm>
#include <climits>
#include <cmath>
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
        flushText(m_pending, n, Flush::Block);
    }

private:
    static constexpr size_t none = std::string::npos;

    // What follows a pending text: a line break, a span, picture or link on
    // the same line, or a heading or the end of the source.
    enum class Flush { LineBreak, Inline, Block };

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
        // nothing else pending and a line begun, that is an empty line.
        // The text that ends a paragraph stays on its line, and a heading,
        // which took its own newline, ends its paragraph here.
        const bool afterHeading = m_last == Kind::Heading && m_pending == i;
        if (!afterHeading)
            flushText(m_pending, before == '\n' ? i + 1 : i, Flush::LineBreak);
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
        flushText(m_pending, i, Flush::Block);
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
        flushText(m_pending, i, Flush::Inline);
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
        flushText(m_pending, i, Flush::Inline);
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
        flushText(m_pending, i, Flush::Inline);
        append(UString::format("%c[ ", mark()) + UString(label) + "]" + UString(address));
        m_newLine = false;
        m_pending = p + 1;
        m_last = Kind::Link;
        return p + 1;
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The pending text [from, to) as a text token, trimmed but for one blank
    // where it meets a construct of its own line: after one that came before
    // it, and before the one that follows (`at` Inline). Nothing but blanks
    // between two constructs is a blank of its own; nothing at all before a
    // line break, on a line begun, is an empty line.
    void flushText(size_t from, size_t to, Flush at)
    {
        to = std::min(to, m_s.size());
        if (to <= from)
            return;
        UString text = trimmed(from, to);
        const bool afterConstruct = !m_newLine && !m_tokens.empty();
        if (text.isEmpty()) {
            if (at == Flush::LineBreak && m_newLine)
                append(UString(".  "));
            else if (at == Flush::Inline && afterConstruct)
                append(UString(",   "));
            return;
        }
        if (afterConstruct && isBlank(m_s[from]))
            text = UString(" ") + text;
        if (at == Flush::Inline && isBlank(m_s[to - 1]))
            text += " ";
        append(UString::format("%c  ", mark()) + text);
        m_newLine = false;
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
    if (m_built && source == m_source)
        return;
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
    m_tokens.clear();
    tokenize(m_source, m_tokens);
    m_built = false;
    build(layoutWidth(), true);
}

void UMarkdown::relayout()
{
    const int32_t width = layoutWidth();
    if (m_built && width != m_builtWidth)
        build(width, false);
    UView::relayout();
}

int32_t UMarkdown::layoutWidth()
{
    UFlowLayout* flow = getFlowLayout(UString());
    return flow ? std::abs(flow->getContentRect().width()) : 0;
}

namespace {

// What a line's text loses at an end that starts or ends a line of the view.
const char* const lineBlanks = " \t";

// The width and height a line of text takes as it is drawn, in whole pixels.
USize lineSize(UText& shape, const UString& text)
{
    const UFont* font = shape.getFont();
    if (!font)
        return USize {};
    UTextFormat line;
    line.wrap = false;
    const URectF size = UPainter::measureText(ULocalization::tr(text), *font, 0, line);
    return USize {static_cast<int32_t>(std::ceil(size.width)), static_cast<int32_t>(std::ceil(size.height))};
}

// Where the text breaks into lines when its first line starts at x of a line
// `width` wide: the line texts, and whether the text had to begin on a new
// line because not even its first word fits after x.
struct TextLines {
    bool newLine = false;
    std::vector<UString> lines;
};

TextLines breakLines(UText& shape, const UString& text, int32_t x, int32_t width)
{
    TextLines result;
    const UFont* font = shape.getFont();
    if (!font || width <= 0) {
        result.lines.push_back(text);
        return result;
    }
    const std::string& bytes = text.str();
    const auto cut = [&bytes](const std::vector<int32_t>& starts, size_t from, std::vector<UString>& out) {
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t begin = from + static_cast<size_t>(starts[i]);
            const size_t end = i + 1 < starts.size() ? from + static_cast<size_t>(starts[i + 1]) : bytes.size();
            out.emplace_back(bytes.substr(begin, end - begin));
        }
    };
    if (x > 0) {
        // The rest of the line takes what fits of it, whole words only.
        const std::vector<int32_t> first = UPainter::lineStarts(text, *font, width, x, false);
        const size_t firstEnd = first.size() > 1 ? static_cast<size_t>(first[1]) : bytes.size();
        const UString head(bytes.substr(0, firstEnd));
        if (x + lineSize(shape, head.trimRight(lineBlanks)).width <= width) {
            result.lines.push_back(head);
            if (firstEnd < bytes.size())
                cut(UPainter::lineStarts(UString(bytes.substr(firstEnd)), *font, width, 0, true), firstEnd,
                    result.lines);
            return result;
        }
        result.newLine = true;
    }
    cut(UPainter::lineStarts(text, *font, width, 0, true), 0, result.lines);
    return result;
}

} // namespace

void UMarkdown::build(int32_t width, bool fresh)
{
    removeAllChildren(false);
    m_built = true;
    m_builtWidth = width;
    UFlowLayout* flow = getFlowLayout(UString());
    const int32_t itemSpace = flow ? flow->getItemSpace() : 0;
    // A line of the view is full once x passes this.
    const int32_t lineWidth = width > 0 ? width : INT32_MAX / 2;

    // The shapes in order, each with its line-break hint and its line; the
    // texts of a line take the line's height once it is known.
    struct Placed {
        UShape* shape;
        int32_t newline;
        int32_t line;
        bool fitsLine;
    };
    std::vector<Placed> placed;
    std::vector<int32_t> lineHeights;
    int32_t x = 0;
    bool lineEmpty = true;
    // The next shape starts a new line (a heading or an empty line filled
    // this one, or the token that was to start it took no room).
    bool breakBefore = false;

    const auto startLine = [&] {
        if (!lineEmpty)
            lineHeights.push_back(0);
        x = 0;
        lineEmpty = true;
    };
    const auto place = [&](UShape* shape, int32_t w, int32_t h, bool fitsLine) {
        if (lineHeights.empty())
            lineHeights.push_back(0);
        const int32_t newline = !lineEmpty ? 2 : placed.empty() ? 0 : 1;
        placed.push_back(Placed {shape, newline, static_cast<int32_t>(lineHeights.size()) - 1, fitsLine});
        lineHeights.back() = std::max(lineHeights.back(), h);
        x += w + itemSpace;
        lineEmpty = false;
    };

    for (const UString& token : m_tokens) {
        if (token.byteLength() < 3)
            continue;
        const bool newLine = token.str()[0] == '.' || breakBefore;
        const char kind = token.str()[1];
        breakBefore = false;
        if (newLine)
            startLine();

        if (kind == '#') {
            const int level = token.str()[2] - '0';
            auto* text = new UText(token.substring(4), UString());
            text->setFontSize(fontSizeOfLevel(level));
            text->setFontBold(true);
            text->setAutoWrap(true);
            if (!lineEmpty)
                startLine();
            place(text, lineWidth, 0, false);
            breakBefore = true;
            continue;
        }
        if (kind == '!') {
            const UString source = token.substring(3);
            uptr<UImage> image;
            if (!isPictureAllowed(source)) {
                if (fresh)
                    ULOG_WARN("A picture of the text is neither a web address nor a theme image; left out");
            } else {
                image = std::make_unique<UImage>(source, UString());
            }
            const USize size = image ? image->getNaturalSize() : USize {};
            if (size.width <= 0 || size.height <= 0) {
                // Nothing to show: the line it began still begins.
                breakBefore = newLine;
                continue;
            }
            if (!lineEmpty && x + size.width > lineWidth)
                startLine();
            place(image.release(), size.width, size.height, false);
            continue;
        }

        // A text of the line: plain, bold, italic or a link, its single line
        // breaks read as blanks.
        UString body = token.substring(3);
        UString styleName;
        UString address;
        if (kind == '[') {
            const std::vector<UString> parts = body.split(']');
            body = parts.empty() ? UString() : parts[0];
            address = parts.size() > 1 ? parts[1] : UString();
            styleName = UString("link");
        } else if (kind != '*' && kind != '_') {
            body = body.replace("<center>", " ").replace("</center>", " ");
        }
        body = body.replace("\n", " ");
        const auto makeText = [&](const UString& shown) {
            auto* text = new UText(shown, styleName);
            text->setFontSize(12);
            text->setFontBold(kind == '*');
            text->setFontItalic(kind == '_');
            if (kind == '[') {
                text->setLinkTo(address);
                text->addEventHandler("click", [this, address](UShape*, void*) { return onLinkClick(address); });
            }
            return text;
        };
        if (body.isEmpty()) {
            if (newLine && kind == ' ') {
                // An empty line: as high as a line of text.
                uptr<UText> probe(makeText(UString("X")));
                auto* space = new USpace();
                space->setWidth(1);
                const int32_t height = lineSize(*probe, UString("X")).height;
                space->setHeight(height);
                place(space, 1, height, false);
                breakBefore = true;
            }
            continue;
        }

        uptr<UText> measuring(makeText(UString()));
        const TextLines lines = breakLines(*measuring, body, lineEmpty ? 0 : x, width);
        if (lines.newLine)
            startLine();
        for (size_t i = 0; i < lines.lines.size(); ++i) {
            if (i > 0)
                startLine();
            UString shown = lines.lines[i];
            if (lineEmpty)
                shown = shown.trimLeft(lineBlanks);
            // Blanks at the end of a line that wraps show nothing; those that
            // end the text part it from what follows, while they fit.
            const bool last = i + 1 == lines.lines.size();
            if (!last)
                shown = shown.trimRight(lineBlanks);
            USize size = lineSize(*measuring, shown);
            if (last && x + size.width > lineWidth) {
                shown = shown.trimRight(lineBlanks);
                size = lineSize(*measuring, shown);
            }
            if (shown.isEmpty())
                continue;
            UText* text = makeText(shown);
            // One pixel more than measured: the drawing never needs to cut it.
            text->setWidth(size.width + 1);
            place(text, size.width + 1, size.height, true);
        }
        // A text that ended with a blank that did not fit ends its line too.
        if (x > lineWidth)
            breakBefore = true;
    }

    if (!flow) {
        for (const Placed& item : placed)
            addChild(item.shape);
        return;
    }
    for (const Placed& item : placed) {
        // The texts of a line share its height, so that they stand on one
        // line however their faces measure.
        if (item.fitsLine)
            item.shape->setHeight(lineHeights[static_cast<size_t>(item.line)]);
        flow->placeItem(item.shape, item.newline, 0);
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
