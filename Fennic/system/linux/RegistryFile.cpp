/*
 * Turns the text of a store file into a tree of registry keys, and supplies the lookup and editing
 * operations of that tree. readRegistryFile works in two stages: JsonParser builds a generic
 * JsonValue tree, then readNode walks it recursively, with readValue for the value entries, and
 * fills RegistryNodes. A failure in either stage ends the whole read, and the caller's tree is
 * replaced only after both have passed. Keys and values are filed under the registryFold form of
 * their name, next to the name as spelled, so code that touches the maps directly must fold names
 * too.
 */
#include "RegistryFile.h"

#include "RegistryFold.h"
#include "WideText.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace {

// One parsed JSON value. The parser fills just the field that belongs to `kind`, so member() on
// something that is no object finds nothing instead of failing.
struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;                                        // String (NULs kept); Number as written
    std::vector<JsonValue> items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in file order

    // The first member of that exact name, or null.
    const JsonValue* member(const char* name) const
    {
        // With a repeated name the first one counts: {"name": "a", "name": "b"} gives "a".
        for (const auto& [key, value] : members)
            if (key == name)
                return &value;
        return nullptr;
    }
};

// A strict reader of one JSON text (RFC 8259) into JsonValue.
class JsonParser {
public:
    explicit JsonParser(const std::string& text)
        : m_text(text)
    {
    }

    bool parseDocument(JsonValue& out)
    {
        // parseValue does not skip blanks itself, so each caller has to stand on the first
        // character of the value.
        skipSpace();
        if (!parseValue(out, 0))
            return false;
        skipSpace();
        // Anything left over makes the document unreadable, so "{} x" fails although its object
        // was read.
        return m_pos == m_text.size();
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The NUL given at the end matches none of the characters the parser looks for, so callers can
    // compare without testing for the end first.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    // JSON's own blanks only: a form feed or another control byte is no part of it.
    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }

    // On a mismatch the position stays in the middle of the word. That does no harm, because a
    // false from here fails the whole document and nothing is read again. What follows the word is
    // left to the caller: "truex" passes here and fails at the "x".
    bool literal(const char* word)
    {
        for (const char* c = word; *c; ++c, ++m_pos)
            if (atEnd() || m_text[m_pos] != *c)
                return false;
        return true;
    }

    bool digits()
    {
        const size_t start = m_pos;
        while (!atEnd() && peek() >= '0' && peek() <= '9')
            ++m_pos;
        // False when there was no digit at all, which is how "-", "1." and "1e" are refused.
        return m_pos > start;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool parseNumber(std::string& out)
    {
        const size_t start = m_pos;
        if (peek() == '-')
            ++m_pos;
        // A leading zero stands alone: of "012" just "0" is taken, and the caller then fails on
        // the "1", which is neither a comma nor a closing bracket.
        if (peek() == '0')
            ++m_pos;
        else if (!digits())
            return false;
        if (peek() == '.') {
            ++m_pos;
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digits())
                return false;
        }
        // The number is kept as text; readValue converts it once it knows the type wanted.
        out = m_text.substr(start, m_pos - start);
        return true;
    }

    bool hex4(uint32_t& unit)
    {
        unit = 0;
        for (int i = 0; i < 4; ++i, ++m_pos) {
            const char c = peek();
            int nibble;
            if (c >= '0' && c <= '9')
                nibble = c - '0';
            else if (c >= 'a' && c <= 'f')
                nibble = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                nibble = c - 'A' + 10;
            else
                return false;
            // Each digit moves the earlier ones up by four bits, so "00e9" ends as 0xE9. Text that
            // ends too early fails above, since peek() then gives NUL.
            unit = unit << 4 | static_cast<uint32_t>(nibble);
        }
        return true;
    }

    // At the opening quote. "\u0000" becomes a NUL byte; a lone or reversed surrogate
    // makes the document unreadable.
    bool parseString(std::string& out)
    {
        // Steps over the opening quote, which the caller must already have checked with peek().
        ++m_pos;
        out.clear();
        while (!atEnd()) {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd())
                return false;
            const char escape = m_text[m_pos++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                // A low surrogate (DC00 to DFFF) may come only as the second half of a pair, so
                // one in first place is refused.
                if (!hex4(cp) || (cp >= 0xDC00 && cp <= 0xDFFF))
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low;
                    if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(cp, out);
                break;
            }
            default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    // The first character alone decides the kind. Whatever matches no case is tried as a number,
    // so stray characters and the end of the text fail in parseNumber.
    bool parseValue(JsonValue& out, int depth)
    {
        switch (peek()) {
        case '"':
            out.kind = JsonValue::Kind::String;
            return parseString(out.text);
        case 't':
            out.kind = JsonValue::Kind::Boolean;
            return literal("true");
        case 'f':
            out.kind = JsonValue::Kind::Boolean;
            return literal("false");
        case 'n':
            out.kind = JsonValue::Kind::Null;
            return literal("null");
        case '[':
        case '{':
            return parseContainer(out, depth);
        default:
            out.kind = JsonValue::Kind::Number;
            return parseNumber(out.text);
        }
    }

    // Containers nested deeper than the limit make the file unreadable, and keep a damaged
    // file from exhausting the stack.
    bool parseContainer(JsonValue& out, int depth)
    {
        // The outermost container has depth 0, so with a limit of 1000 the thousandth level is
        // still read and the next one is refused.
        if (depth >= kRegistryFileMaxNesting)
            return false;
        const bool object = peek() == '{';
        const char close = object ? '}' : ']';
        out.kind = object ? JsonValue::Kind::Object : JsonValue::Kind::Array;
        ++m_pos;
        skipSpace();
        // The empty container is handled here because the loop below demands an entry on each
        // pass.
        if (peek() == close) {
            ++m_pos;
            return true;
        }
        while (true) {
            JsonValue item;
            if (object) {
                std::string name;
                if (peek() != '"' || !parseString(name))
                    return false;
                skipSpace();
                if (peek() != ':')
                    return false;
                ++m_pos;
                skipSpace();
                if (!parseValue(item, depth + 1))
                    return false;
                out.members.emplace_back(std::move(name), std::move(item));
            } else {
                if (!parseValue(item, depth + 1))
                    return false;
                out.items.push_back(std::move(item));
            }
            skipSpace();
            // After a comma the loop must find another entry. A trailing comma therefore fails: in
            // "[1,]" the "]" is tried as a number, and in an object the "}" is not the quote a
            // name starts with.
            if (peek() == ',') {
                ++m_pos;
                skipSpace();
                continue;
            }
            if (peek() != close)
                return false;
            ++m_pos;
            return true;
        }
    }

    // A reference, not a copy: the text must outlive the parser.
    const std::string& m_text;
    size_t m_pos = 0;
};

// Two hex digits make one byte, the high half first: "0aFF" gives 0x0A, 0xFF. Empty text is valid
// and gives no bytes, while an odd length or a foreign character fails. After a failure `bytes`
// may hold the part read so far.
bool fromHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2)
        return false;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Accepts null, so the result of member() can be passed straight in.
bool isString(const JsonValue* value)
{
    return value && value->kind == JsonValue::Kind::String;
}

// A key name that no path can reach: empty, or holding the separator.
bool isKeyName(const std::string& name)
{
    // True for a name that can be used: "Run" passes, "" and "a\b" do not.
    return !name.empty() && name.find('\\') == std::string::npos;
}

// The entries of a "values" or "keys" list: none when it is absent, false when it is
// something other than a list.
bool listOf(const JsonValue& node, const char* name, const std::vector<JsonValue>*& entries)
{
    // Static, so that the pointer handed out for an absent list stays valid after the return.
    // Otherwise `entries` points into `node`, which must live as long as it is used.
    static const std::vector<JsonValue> none;
    const JsonValue* list = node.member(name);
    entries = &none;
    if (!list)
        return true;
    if (list->kind != JsonValue::Kind::Array)
        return false;
    entries = &list->items;
    return true;
}

// Reads one entry of a "values" list. A branch returns true once the data fits the named type; an
// unknown type, missing data or data of the wrong kind all end at the shared fault at the bottom.
// The name is not stored in `value`; readNode takes it from the entry.
bool readValue(const JsonValue& entry, RegistryValue& value, std::string& fault)
{
    const JsonValue* name = entry.member("name");
    const JsonValue* type = entry.member("type");
    const JsonValue* data = entry.member("data");
    if (entry.kind != JsonValue::Kind::Object || !isString(name) || !isString(type)) {
        fault = "a value without name or type";
        return false;
    }
    const std::string& kind = type->text;
    value = RegistryValue();
    if (kind == "string" && isString(data)) {
        value.type = RegistryType::String;
        value.text = data->text;
        return true;
    }
    if (kind == "dword" && data && data->kind == JsonValue::Kind::Number) {
        // A number outside 32 bits cannot be converted at all: it counts as malformed.
        double number = 0;
        // Comparing with the end of the text makes sure the whole number was used. A double holds
        // each 32-bit integer exactly, so 4294967295 passes and 4294967296 does not; "1e3" gives
        // 1000, and a fraction is cut off, 2.5 becoming 2.
        const char* end = data->text.data() + data->text.size();
        const auto read = std::from_chars(data->text.data(), end, number);
        if (read.ec == std::errc() && read.ptr == end && number >= 0 && number <= 4294967295.0) {
            value.type = RegistryType::DWord;
            value.number = static_cast<uint32_t>(number);
            return true;
        }
    } else if (kind == "qword" && isString(data)) {
        value.type = RegistryType::QWord;
        value.number = std::strtoull(data->text.c_str(), nullptr, 10);
        return true;
    } else if (kind == "binary" && isString(data)) {
        value.type = RegistryType::Binary;
        if (fromHex(data->text, value.bytes))
            return true;
    }
    fault = "value \"" + name->text + "\" has no readable data";
    return false;
}

// Fills `node` from one key object and calls itself for the subkeys. The depth of this recursion
// is bounded by the parser's nesting limit. On false `node` may be partly filled, so callers drop
// it.
bool readNode(const JsonValue& object, RegistryNode& node, std::string& fault)
{
    if (object.kind != JsonValue::Kind::Object) {
        fault = "a key that is no object";
        return false;
    }
    const JsonValue* name = object.member("name");
    // A missing name is no fault at this point. For a subkey the caller refuses the empty name
    // afterwards; the name of the root is not checked, since paths start below it.
    node.name = isString(name) ? name->text : "";
    const std::vector<JsonValue>* values = nullptr;
    const std::vector<JsonValue>* keys = nullptr;
    if (!listOf(object, "values", values) || !listOf(object, "keys", keys)) {
        fault = "key \"" + node.name + "\" with values or keys that are no list";
        return false;
    }
    for (const JsonValue& entry : *values) {
        RegistryValue value;
        if (!readValue(entry, value, fault))
            return false;
        // Safe to follow without a null check, because readValue has just succeeded and so the
        // entry has a text name.
        const std::string& valueName = entry.member("name")->text;
        node.values[registryFold(valueName)] = {valueName, std::move(value)};
    }
    for (const JsonValue& entry : *keys) {
        RegistryNode child;
        if (!readNode(entry, child, fault))
            return false;
        // Listed but never found again: refused here rather than shown as a key that cannot be opened.
        if (!isKeyName(child.name)) {
            fault = "key name \"" + child.name + "\" cannot be reached by any key path";
            return false;
        }
        const std::string folded = registryFold(child.name);
        // A sibling that folds alike is replaced as a whole, not merged: after "Run" and "RUN"
        // just the subkeys and values of "RUN" remain.
        node.keys[folded] = std::move(child);
    }
    return true;
}

} // namespace

// Empty parts vanish, so "\A\\B\" gives {"A", "B"}, and a path of separators alone gives no parts,
// which find() and make() take as the node itself.
std::vector<std::string> registryPathParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty())
                parts.push_back(std::move(part));
            // A moved-from string has no definite content, so it is cleared before the next part
            // is collected.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

// Walks down one folded name per part. The pointer leads into this tree and lasts only as long as
// the key it names stays there.
const RegistryNode* RegistryNode::find(const std::string& path) const
{
    const RegistryNode* node = this;
    for (const std::string& part : registryPathParts(path)) {
        const auto it = node->keys.find(registryFold(part));
        if (it == node->keys.end())
            return nullptr;
        node = &it->second;
    }
    return node;
}

RegistryNode* RegistryNode::find(const std::string& path)
{
    // The cast to const selects the other overload; without it this would call itself forever.
    // Casting the constness away again is sound, since this method runs on a non-const node.
    return const_cast<RegistryNode*>(static_cast<const RegistryNode*>(this)->find(path));
}

// Creates the keys missing along the path. An existing key keeps its contents and its first
// spelling: after make("Run"), make("RUN\X") adds X below the key still named "Run".
RegistryNode& RegistryNode::make(const std::string& path)
{
    RegistryNode* node = this;
    for (const std::string& part : registryPathParts(path)) {
        RegistryNode& child = node->keys[registryFold(part)];
        if (child.name.empty())
            child.name = part;
        node = &child;
    }
    return *node;
}

bool RegistryNode::remove(const std::string& path)
{
    std::vector<std::string> parts = registryPathParts(path);
    // The starting node cannot remove itself, and back() below needs at least one part.
    if (parts.empty())
        return false;
    const std::string last = registryFold(parts.back());
    parts.pop_back();
    RegistryNode* parent = this;
    for (const std::string& part : parts) {
        const auto it = parent->keys.find(registryFold(part));
        if (it == parent->keys.end())
            return false;
        parent = &it->second;
    }
    // Takes the key with everything below it; false when there was no such key.
    return parent->keys.erase(last) > 0;
}

const RegistryValue* RegistryNode::value(const std::string& name) const
{
    const auto it = values.find(registryFold(name));
    return it == values.end() ? nullptr : &it->second.second;
}

void RegistryNode::setValue(const std::string& name, const RegistryValue& value)
{
    // Indexing creates the entry if it is missing. The first spelling of the name is kept when the
    // value is overwritten later under another one.
    auto& slot = values[registryFold(name)];
    if (slot.first.empty())
        slot.first = name;
    slot.second = value;
    // Keeps a DWord within 32 bits whatever the caller passed: 0x100000001 is stored as 1.
    if (slot.second.type == RegistryType::DWord)
        slot.second.number &= 0xFFFFFFFFu;
}

bool readRegistryFile(const std::string& text, RegistryNode& root, std::string& fault)
{
    JsonValue document;
    if (!JsonParser(text).parseDocument(document) || document.kind != JsonValue::Kind::Object) {
        fault = "no JSON document (or one nested too deeply, or with more after it)";
        return false;
    }
    const JsonValue* top = document.member("root");
    if (!top) {
        fault = "no root key";
        return false;
    }
    // Filled apart from `root`, so that a fault deep in the file leaves the caller's tree as it
    // was.
    RegistryNode parsed;
    if (!readNode(*top, parsed, fault))
        return false;
    root = std::move(parsed);
    return true;
}
