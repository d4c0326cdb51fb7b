#include "RegistryFileReader.h"

#include "RegistryFold.h"
#include "WideText.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Launcher {
namespace {

// Containers nested deeper than the store's own reader takes make the file unreadable, and
// keep a damaged file from exhausting the stack.
constexpr int kMaxNesting = 1000;

struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    std::string text;                                        // String, NULs kept
    std::vector<JsonValue> items;                            // Array
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in file order

    // The first member of that exact name, or null.
    const JsonValue* member(const char* name) const
    {
        for (const auto& [key, value] : members)
            if (key == name)
                return &value;
        return nullptr;
    }
};

// A strict reader of one JSON document into JsonValue.
class JsonParser {
public:
    explicit JsonParser(const std::string& text)
        : m_text(text)
    {
    }

    bool parseDocument(JsonValue& out)
    {
        skipSpace();
        if (!parseValue(out, 0))
            return false;
        skipSpace();
        return m_pos == m_text.size();
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }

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
        return m_pos > start;
    }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? ; the launcher never needs the number itself.
    bool parseNumber()
    {
        if (peek() == '-')
            ++m_pos;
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
            unit = unit << 4 | static_cast<uint32_t>(nibble);
        }
        return true;
    }

    // At the opening quote. "\u0000" becomes a NUL byte; a lone or reversed surrogate
    // makes the document unreadable.
    bool parseString(std::string& out)
    {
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
        return false;
    }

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
            return parseNumber();
        }
    }

    bool parseContainer(JsonValue& out, int depth)
    {
        if (depth >= kMaxNesting)
            return false;
        const bool object = peek() == '{';
        const char close = object ? '}' : ']';
        out.kind = object ? JsonValue::Kind::Object : JsonValue::Kind::Array;
        ++m_pos;
        skipSpace();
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

    const std::string& m_text;
    size_t m_pos = 0;
};

// The last entry of a "keys" or "values" array whose name folds to `folded`, or null.
const JsonValue* lastNamed(const JsonValue& node, const char* list, const std::string& folded)
{
    const JsonValue* entries = node.member(list);
    if (!entries || entries->kind != JsonValue::Kind::Array)
        return nullptr;
    const JsonValue* found = nullptr;
    for (const JsonValue& entry : entries->items) {
        if (entry.kind != JsonValue::Kind::Object)
            continue;
        const JsonValue* name = entry.member("name");
        if (name && name->kind == JsonValue::Kind::String && registryFold(name->text) == folded)
            found = &entry;
    }
    return found;
}

} // namespace

std::string findStringValue(const std::string& fileText, const std::string& keyPath,
                            const std::string& valueName, size_t maxBytes)
{
    JsonValue document;
    if (!JsonParser(fileText).parseDocument(document) || document.kind != JsonValue::Kind::Object)
        return std::string();
    const JsonValue* node = document.member("root");
    if (!node || node->kind != JsonValue::Kind::Object)
        return std::string();
    // Empty parts between separators name no key, as in the store's paths.
    size_t start = 0;
    while (node && start <= keyPath.size()) {
        size_t end = keyPath.find('\\', start);
        if (end == std::string::npos)
            end = keyPath.size();
        if (end > start)
            node = lastNamed(*node, "keys", registryFold(keyPath.substr(start, end - start)));
        start = end + 1;
    }
    const JsonValue* value = node ? lastNamed(*node, "values", registryFold(valueName)) : nullptr;
    if (!value)
        return std::string();
    const JsonValue* type = value->member("type");
    const JsonValue* data = value->member("data");
    if (!type || type->kind != JsonValue::Kind::String || type->text != "string" || !data
        || data->kind != JsonValue::Kind::String || data->text.size() > maxBytes)
        return std::string();
    return data->text.substr(0, data->text.find('\0'));
}

} // namespace Launcher
