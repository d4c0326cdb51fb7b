/*
 * Parses JSON text into a linked tree of nodes and lets that tree be edited afterwards. parse
 * clears the old tree and runs a Parser, which goes over the text by recursive descent and puts
 * nodes, names and texts into blocks owned by the tree. Nodes made later come from the heap, and
 * flag bits in each node tell release which parts to free, so both kinds can mix in one tree.
 * clear must walk a changed tree before dropping the blocks, because the walk reads nodes inside
 * them.
 */
#include "JsonTree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int nestingLimit = 1000;
constexpr size_t longestNumber = 63;
// The first block is twice the text's length within these bounds: 100 bytes of text start with
// 4,096, 1 MB with 2 MB, 5 MB with 8 MB.
constexpr size_t smallestBlock = 4096;
constexpr size_t largestBlock = 8u << 20;

// The bytes a number's run may hold.
constexpr bool isNumberByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hex digits; -1 when one is not a hex digit.
long hex4(const char* p)
{
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(static_cast<unsigned char>(p[i]));
        if (digit < 0)
            return -1;
        value = value << 4 | digit;
    }
    return value;
}

// Writes one to four bytes and answers the place after them; the caller provides the room. U+20AC
// takes the three-byte branch and gives E2 82 AC.
char* putUtf8(char* out, unsigned long codePoint)
{
    if (codePoint < 0x80) {
        *out++ = static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = static_cast<char>(0xC0 | codePoint >> 6);
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = static_cast<char>(0xE0 | codePoint >> 12);
        *out++ = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | codePoint >> 18);
        *out++ = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// The number of a run of number bytes: the double nearest to its decimal value.
// Answers where the number ended (the run may hold more), or null when the run
// does not start with a number.
const char* readNumberRun(const char* begin, const char* end, double& value)
{
    // Whole numbers of up to 18 digits, the common case, in one pass: their
    // conversion to double rounds once, to the nearest.
    const char* p = begin;
    const bool negative = *p == '-';
    p += negative;
    const char* digits = p;
    uint64_t whole = 0;
    // Eighteen nines still fit in 64 bits. A 19th digit leaves p short of end, and the general
    // conversion below takes over.
    while (p < end && p - digits < 18 && *p >= '0' && *p <= '9')
        whole = whole * 10 + static_cast<uint64_t>(*p++ - '0');
    if (p > digits && p == end) {
        const double magnitude = static_cast<double>(whole);
        value = negative ? -magnitude : magnitude;
        return p;
    }
    // from_chars ignores the locale and stops at the first byte that does not fit: 1.5.2 gives 1.5
    // and a pointer to the second dot.
    const auto read = std::from_chars(begin, end, value);
    if (read.ec == std::errc::invalid_argument)
        return nullptr;
    if (read.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double. A run of at most 63 bytes can only
        // leave the range through its exponent, so its sign tells which.
        const char* exponent = std::find_if(begin, read.ptr, [](char c) { return c == 'e' || c == 'E'; });
        // 1e-400 becomes 0 and 1e400 infinity.
        const bool tiny = exponent + 1 < read.ptr && exponent[1] == '-';
        const double magnitude = tiny ? 0.0 : HUGE_VAL;
        value = negative ? -magnitude : magnitude;
    }
    return read.ptr;
}

} // namespace

// A recursive descent over a NUL-terminated text, building nodes and texts in
// the tree's blocks.
class JsonTree::Parser {
public:
    Parser(JsonTree& tree, const char* text, size_t length)
        : m_tree(tree), m_p(text), m_end(text + length), m_blockSize(std::clamp(length * 2, smallestBlock, largestBlock))
    {
    }

    JsonNode* document()
    {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        skipSpace();
        return value(0);
    }

    const char* position() const { return m_p; }

private:
    // The NUL minus one wraps to 255 and ends the loop; a space gives 31 and is skipped.
    void skipSpace()
    {
        // Bytes 1 to 32; the NUL at the end stops.
        while (static_cast<unsigned char>(*m_p - 1) < 32)
            ++m_p;
    }

    // Hands out the next bytes of the current block, unaligned. When they do not fit, the rest of
    // that block stays unused and a new one starts; earlier pieces do not move, so pointers to
    // them hold until the tree is cleared.
    char* allocate(size_t size)
    {
        if (static_cast<size_t>(m_limit - m_cursor) < size) {
            const size_t blockSize = std::max(size, m_blockSize);
            m_blockSize = std::min(m_blockSize * 2, largestBlock);
            m_tree.m_blocks.emplace_back(new char[blockSize]);
            m_cursor = m_tree.m_blocks.back().get();
            m_limit = m_cursor + blockSize;
        }
        char* at = m_cursor;
        m_cursor += size;
        return at;
    }

    // Texts leave the cursor at any address, so it is rounded up first: with an alignment of 8, an
    // address 5 past a boundary moves on by 3. Blocks are dropped without running node
    // destructors, so JsonNode must not come to need one.
    JsonNode* node(JsonType type)
    {
        const size_t misalignment = reinterpret_cast<uintptr_t>(m_cursor) % alignof(JsonNode);
        // Stopping at m_limit matters: past it, the unsigned room computed in allocate would wrap
        // to a huge value and no new block would start.
        if (misalignment)
            m_cursor = std::min(m_cursor + (alignof(JsonNode) - misalignment), m_limit);
        auto* made = new (allocate(sizeof(JsonNode))) JsonNode;
        made->type = type;
        return made;
    }

    // Expects m_p at the value's first byte and on success leaves it just after the last, with the
    // white space that follows untaken. depth counts the containers around the value.
    JsonNode* value(int depth)
    {
        switch (*m_p) {
        case 'n': return literal("null", 4, JsonType::Null);
        case 'f': return literal("false", 5, JsonType::False);
        case 't': return literal("true", 4, JsonType::True);
        case '"': {
            const char* text = string();
            if (!text)
                return nullptr;
            JsonNode* made = node(JsonType::String);
            made->text = text;
            return made;
        }
        case '[': return array(depth);
        case '{': return object(depth);
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return number();
            return nullptr;
        }
    }

    JsonNode* literal(const char* word, size_t length, JsonType type)
    {
        // The length test keeps the comparison inside the text. The byte after the word is not
        // looked at here: in [nullx] it is afterItem that fails, at the x.
        if (static_cast<size_t>(m_end - m_p) < length || std::memcmp(m_p, word, length) != 0)
            return nullptr;
        m_p += length;
        return node(type);
    }

    JsonNode* number()
    {
        size_t run = 0;
        while (run < longestNumber && isNumberByte(static_cast<unsigned char>(m_p[run])))
            ++run;
        double read = 0;
        const char* end = readNumberRun(m_p, m_p + run, read);
        if (!end)
            return nullptr;
        m_p = end;
        JsonNode* made = node(JsonType::Number);
        made->number = read;
        return made;
    }

    // The end of a string's bytes (its closing quote) or the first backslash,
    // whichever comes first; the NUL at the end of the text when neither does.
    const char* stringStop(const char* p) const
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i nul = _mm_setzero_si128();
        while (m_end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                             _mm_cmpeq_epi8(bytes, nul));
            const int mask = _mm_movemask_epi8(hit);
            // Bit i of the mask stands for byte i, so the count of trailing zeros is the first
            // hit: mask 101000 in binary gives p + 3.
            if (mask)
                return p + __builtin_ctz(static_cast<unsigned>(mask));
            p += 16;
        }
#endif
        while (*p && *p != '"' && *p != '\\')
            ++p;
        return p;
    }

    // A string at the opening quote: its text, NUL-terminated, in the block.
    const char* string()
    {
        const char* begin = m_p + 1;
        const char* p = stringStop(begin);
        if (*p == '"') {
            // No escape: the bytes as they are.
            const size_t length = static_cast<size_t>(p - begin);
            char* text = allocate(length + 1);
            std::memcpy(text, begin, length);
            text[length] = '\0';
            m_p = p + 1;
            return text;
        }
        // Escapes: find the closing quote first (an escaped byte never closes),
        // then write the text, never longer than its escaped form.
        const char* close = p;
        while (*close != '"') {
            if (*close == '\0')
                return fail(close);
            if (*close == '\\') {
                if (close[1] == '\0')
                    return fail(close);
                // Stepping over both bytes keeps an escaped quote from ending the string.
                close += 2;
                close = stringStop(close);
            }
        }
        char* text = allocate(static_cast<size_t>(close - begin) + 1);
        char* out = text;
        for (const char* in = begin; in < close;) {
            if (*in != '\\') {
                *out++ = *in++;
                continue;
            }
            switch (in[1]) {
            case 'b': *out++ = '\b'; break;
            case 'f': *out++ = '\f'; break;
            case 'n': *out++ = '\n'; break;
            case 'r': *out++ = '\r'; break;
            case 't': *out++ = '\t'; break;
            case '"':
            case '\\':
            case '/': *out++ = in[1]; break;
            case 'u': {
                const char* after = unicodeEscape(in, close, out);
                if (!after)
                    return fail(in);
                in = after;
                // The pointer already lies past all 6 or 12 bytes of the escape, so the step of 2
                // below must not run.
                continue;
            }
            default: return fail(in);
            }
            in += 2;
        }
        *out = '\0';
        m_p = close + 1;
        return text;
    }

    // A \uXXXX escape, or a surrogate pair of two, written as UTF-8; where it
    // ended, or null when it is not a whole escape of a character.
    static const char* unicodeEscape(const char* in, const char* close, char*& out)
    {
        if (close - in < 6)
            return nullptr;
        const long first = hex4(in + 2);
        if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF))
            return nullptr;
        if (first < 0xD800 || first > 0xDBFF) {
            out = putUtf8(out, static_cast<unsigned long>(first));
            return in + 6;
        }
        const char* second = in + 6;
        if (close - second < 6 || second[0] != '\\' || second[1] != 'u')
            return nullptr;
        const long low = hex4(second + 2);
        if (low < 0xDC00 || low > 0xDFFF)
            return nullptr;
        out = putUtf8(out, 0x10000 + ((static_cast<unsigned long>(first) & 0x3FF) << 10 | (static_cast<unsigned long>(low) & 0x3FF)));
        return second + 6;
    }

    // At a container's opening byte: takes it and the white space after it;
    // true (the closing byte taken too) when the container is empty.
    bool openedEmpty(char closing)
    {
        ++m_p;
        skipSpace();
        if (*m_p != closing)
            return false;
        ++m_p;
        return true;
    }

    enum class After { Closed, More, Broken };
    // After an element or member: the closing byte ends the container, a
    // comma (taken with the white space after it) leads to the next.
    After afterItem(char closing)
    {
        skipSpace();
        if (*m_p == closing) {
            ++m_p;
            return After::Closed;
        }
        if (*m_p != ',')
            return After::Broken;
        // The closing byte is not accepted after a comma: [1,] goes on to value, which fails at
        // the bracket.
        ++m_p;
        skipSpace();
        return After::More;
    }

    JsonNode* array(int depth)
    {
        // The outermost container has depth 0, so 1,000 may nest and the next one fails. This
        // bounds the stack the recursion uses.
        if (depth >= nestingLimit)
            return nullptr;
        JsonNode* made = node(JsonType::Array);
        if (openedEmpty(']'))
            return made;
        for (;;) {
            JsonNode* element = value(depth + 1);
            if (!element)
                return nullptr;
            append(made, element);
            const After after = afterItem(']');
            if (after != After::More)
                return after == After::Closed ? made : nullptr;
        }
    }

    // Members keep their text order and repeated names are not merged: {"a":1,"a":2} yields two
    // members called a.
    JsonNode* object(int depth)
    {
        if (depth >= nestingLimit)
            return nullptr;
        JsonNode* made = node(JsonType::Object);
        if (openedEmpty('}'))
            return made;
        for (;;) {
            if (*m_p != '"')
                return nullptr;
            const char* name = string();
            if (!name)
                return nullptr;
            skipSpace();
            if (*m_p != ':')
                return nullptr;
            ++m_p;
            skipSpace();
            JsonNode* member = value(depth + 1);
            if (!member)
                return nullptr;
            member->name = name;
            append(made, member);
            const After after = afterItem('}');
            if (after != After::More)
                return after == After::Closed ? made : nullptr;
        }
    }

    // string moves m_p only on success, so without this the error offset would be the opening
    // quote.
    std::nullptr_t fail(const char* at)
    {
        m_p = at;
        return nullptr;
    }

    JsonTree& m_tree;
    const char* m_p;
    const char* m_end;
    size_t m_blockSize;
    // The free part of the newest block. Both ends are null at first, so the first request starts
    // a block.
    char* m_cursor = nullptr;
    char* m_limit = nullptr;
};

JsonTree::~JsonTree()
{
    clear();
}

void JsonTree::clear()
{
    // A tree that was only parsed holds no heap parts, so the walk is skipped however large it is.
    if (m_changed && m_root)
        release(m_root);
    m_changed = false;
    m_root = nullptr;
    m_blocks.clear();
}

// The old tree goes first, so text must not point into this tree's own blocks.
bool JsonTree::parse(const char* text, size_t length, size_t* errorOffset)
{
    clear();
    Parser parser(*this, text, length);
    m_root = parser.document();
    if (m_root)
        return true;
    m_blocks.clear();
    // The offset counts from the start of text, a byte-order mark included: [1 2] fails at 3,
    // where a comma or bracket was due.
    if (errorOffset)
        *errorOffset = static_cast<size_t>(parser.position() - text);
    return false;
}

// Sets m_changed on this tree only, so a node should join the tree that made it; another tree's
// clear may skip the walk that frees it. A node never attached is not reached by clear and needs
// release.
JsonNode* JsonTree::makeNode(JsonType type)
{
    m_changed = true;
    auto* made = new JsonNode;
    made->type = type;
    made->heap = JsonNode::HeapNode;
    return made;
}

JsonNode* JsonTree::makeNumber(double number)
{
    JsonNode* made = makeNode(JsonType::Number);
    made->number = number;
    return made;
}

JsonNode* JsonTree::makeString(const char* text)
{
    JsonNode* made = makeNode(JsonType::String);
    made->text = strdup(text ? text : "");
    made->heap |= JsonNode::HeapText;
    return made;
}

// Going through makeString makes the digits an owned copy; they are not checked here.
JsonNode* JsonTree::makeRaw(const char* digits)
{
    JsonNode* made = makeString(digits);
    made->type = JsonType::Raw;
    return made;
}

void JsonTree::setName(JsonNode* node, const char* name)
{
    m_changed = true;
    // A name inside a parse block is not freed, only left behind until the blocks go.
    if (node->heap & JsonNode::HeapName)
        std::free(const_cast<char*>(node->name));
    node->name = strdup(name ? name : "");
    node->heap |= JsonNode::HeapName;
}

// Unlink the node first, since its parent and siblings are not updated. The flags are not reset,
// so release a node only once. A node in a block is not deleted, yet a heap name it got from
// setName is freed.
void JsonTree::release(JsonNode* node)
{
    if (node->child) {
        for (JsonNode* child = node->child; child;) {
            JsonNode* next = child->next;
            release(child);
            child = next;
        }
    }
    if (node->heap & JsonNode::HeapName)
        std::free(const_cast<char*>(node->name));
    if (node->heap & JsonNode::HeapText)
        std::free(const_cast<char*>(node->text));
    if (node->heap & JsonNode::HeapNode)
        delete node;
}

// lastChild spares a walk to the end, which keeps parsing long arrays linear. The node must not be
// in another list, because its next is overwritten.
void JsonTree::append(JsonNode* parent, JsonNode* node)
{
    node->next = nullptr;
    if (parent->lastChild)
        parent->lastChild->next = node;
    else
        parent->child = node;
    parent->lastChild = node;
}

void JsonTree::unlink(JsonNode* parent, JsonNode* node)
{
    JsonNode* before = nullptr;
    for (JsonNode* child = parent->child; child; before = child, child = child->next) {
        if (child != node)
            continue;
        (before ? before->next : parent->child) = node->next;
        // Removing c from a, b, c makes b the last; removing an only child leaves null, which
        // append takes as an empty parent.
        if (parent->lastChild == node)
            parent->lastChild = before;
        node->next = nullptr;
        return;
    }
}

// The new node takes over the place but not the name, so in an object it needs setName as well. If
// old is not a child, nothing changes.
void JsonTree::replace(JsonNode* parent, JsonNode* old, JsonNode* node)
{
    JsonNode* before = nullptr;
    for (JsonNode* child = parent->child; child; before = child, child = child->next) {
        if (child != old)
            continue;
        (before ? before->next : parent->child) = node;
        node->next = old->next;
        if (parent->lastChild == old)
            parent->lastChild = node;
        old->next = nullptr;
        return;
    }
}

int JsonTree::size(const JsonNode* node)
{
    int count = 0;
    for (const JsonNode* child = node ? node->child : nullptr; child; child = child->next)
        ++count;
    return count;
}

// Reads as much as is a number: 12abc gives 12, while null, empty text or a leading space gives 0.
double JsonTree::readNumber(const char* digits)
{
    const char* begin = digits ? digits : "";
    size_t run = 0;
    while (run < longestNumber && isNumberByte(static_cast<unsigned char>(begin[run])))
        ++run;
    double value = 0;
    return readNumberRun(begin, begin + run, value) ? value : 0;
}
