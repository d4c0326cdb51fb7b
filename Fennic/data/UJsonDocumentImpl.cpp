#include "UJsonDocumentImpl.h"

#include "Log.h"
#include "UtilFile.h"
#include "UJsonItemImpl.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The usual forms of a number: a 32-bit integer plainly, other integral values
// below 1e60 without decimals, very small or large ones in exponent form, the
// rest with six decimals. Printed in the "C" form whatever the process locale.
std::string usualNumberForm(double d)
{
    char buf[400];
    std::to_chars_result printed;
    if (d >= INT_MIN && d <= INT_MAX && static_cast<double>(static_cast<int>(d)) == d)
        printed = std::to_chars(buf, buf + sizeof buf, static_cast<int>(d));
    else if (std::floor(d) == d && std::fabs(d) < 1.0e60)
        printed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 0);
    else if (std::fabs(d) < 1.0e-6 || std::fabs(d) > 1.0e9)
        printed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 6);
    else
        printed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
    return printed.ec == std::errc() ? std::string(buf, printed.ptr) : std::string();
}

bool readsBackAs(const std::string& text, double d)
{
    double back = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
    return read.ec == std::errc() && read.ptr == text.data() + text.size() && back == d;
}

// A 64-bit integer is kept as a raw number node so that every digit is written.
// A saved document must read back with the same numbers: the usual form is
// kept whenever it does, and otherwise the shortest text that reads back as the
// same double is written (at most 17 significant digits).
void printNumber(const JsonNode* node, std::string& out)
{
    if (node->type == JsonType::Raw) {
        out += node->text ? node->text : "null";
        return;
    }
    const double d = node->number;
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    const std::string usual = usualNumberForm(d);
    if (!usual.empty() && readsBackAs(usual, d)) {
        out += usual;
        return;
    }
    char buf[64];
    const auto shortest = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, shortest.ptr);
}

void printString(const char* text, std::string& out)
{
    out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        switch (*p) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (*p < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", *p);
                out += buf;
            } else {
                out += static_cast<char>(*p);
            }
        }
    }
    out += '"';
}

void printNode(const JsonNode* node, bool formatted, int depth, std::string& out)
{
    switch (node->type) {
    case JsonType::False: out += "false"; return;
    case JsonType::True: out += "true"; return;
    case JsonType::Null: out += "null"; return;
    case JsonType::Number:
    case JsonType::Raw: printNumber(node, out); return;
    case JsonType::String: printString(node->text, out); return;
    case JsonType::Array:
        out += '[';
        for (const JsonNode* child = node->child; child; child = child->next) {
            printNode(child, formatted, depth + 1, out);
            if (child->next)
                out += formatted ? ", " : ",";
        }
        out += ']';
        return;
    case JsonType::Object:
        out += '{';
        if (formatted)
            out += '\n';
        for (const JsonNode* child = node->child; child; child = child->next) {
            if (formatted)
                out.append(depth + 1, '\t');
            printString(child->name, out);
            out += ':';
            if (formatted)
                out += '\t';
            printNode(child, formatted, depth + 1, out);
            if (child->next)
                out += ',';
            if (formatted)
                out += '\n';
        }
        if (formatted)
            out.append(depth, '\t');
        out += '}';
        return;
    }
    out += "null";
}

} // namespace

UString UJsonDocument::quoteString(const UString& text)
{
    std::string out;
    printString(text.c_str(), out);
    return UString(out);
}

uptr<UJsonDocument> UJsonDocument::create()
{
    return uptr<UJsonDocument>(new UJsonDocumentImpl());
}

UJsonDocumentImpl::UJsonDocumentImpl() = default;

UJsonDocumentImpl::~UJsonDocumentImpl()
{
    clear();
}

void UJsonDocumentImpl::clear()
{
    for (auto& [node, item] : m_items)
        delete item;
    m_items.clear();
    for (JsonNode* node : m_detached)
        JsonTree::release(node);
    m_detached.clear();
    m_tree.clear();
}

bool UJsonDocumentImpl::load(const UString& path)
{
    clear();
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in)
        return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    // The text ends at its first NUL, as every UTF-8 text does.
    text.resize(std::strlen(text.c_str()));
    if (text.empty())
        return false;
    return parseBytes(text.c_str(), text.size(), false);
}

bool UJsonDocumentImpl::save(const UString& path)
{
    if (!m_tree.root())
        return false;
    // Written whole through a temporary file renamed over the old one: a reader
    // never sees half a document, and a failed write leaves the old file whole.
    // A printed document holds no NUL byte (control characters are escaped).
    return Util::writeFile(UString(print(m_tree.root(), true)), path);
}

bool UJsonDocumentImpl::parse(const UString& text)
{
    clear();
    const char* bytes = text.c_str();
    return parseBytes(bytes, std::strlen(bytes), true);
}

bool UJsonDocumentImpl::parseBytes(const char* bytes, size_t length, bool logFailure)
{
    size_t errorAt = 0;
    if (m_tree.parse(bytes, length, &errorAt))
        return true;
    // Where the text broke off, not what follows: texts parsed here are answers
    // of services and files that may hold passwords, tokens and session ids.
    if (logFailure)
        ULOG_DEBUG("Json parse error: \nat byte %ld of %ld", static_cast<long>(errorAt), static_cast<long>(length));
    return false;
}

UJsonObject* UJsonDocumentImpl::getRootObject(bool create)
{
    if (!m_tree.root() && create)
        m_tree.setRoot(m_tree.makeNode(JsonType::Object));
    JsonNode* root = m_tree.root();
    if (!root || root->type != JsonType::Object)
        return nullptr;
    return static_cast<UJsonObject*>(itemFor(root));
}

UJsonArray* UJsonDocumentImpl::getRootArray(bool create)
{
    if (!m_tree.root() && create)
        m_tree.setRoot(m_tree.makeNode(JsonType::Array));
    JsonNode* root = m_tree.root();
    if (!root || root->type != JsonType::Array)
        return nullptr;
    return static_cast<UJsonArray*>(itemFor(root));
}

UJsonObject* UJsonDocumentImpl::newObject()
{
    JsonNode* node = m_tree.makeNode(JsonType::Object);
    m_detached.insert(node);
    return static_cast<UJsonObject*>(itemFor(node));
}

UJsonArray* UJsonDocumentImpl::newArray()
{
    JsonNode* node = m_tree.makeNode(JsonType::Array);
    m_detached.insert(node);
    return static_cast<UJsonArray*>(itemFor(node));
}

UJsonItem* UJsonDocumentImpl::itemFor(JsonNode* node)
{
    if (!node)
        return nullptr;
    auto found = m_items.find(node);
    if (found != m_items.end())
        return found->second;
    UJsonItem* item;
    switch (node->type) {
    case JsonType::Array: item = new UJsonArrayImpl(this, node); break;
    case JsonType::Object: item = new UJsonObjectImpl(this, node); break;
    default: item = new UJsonValueImpl(this, node);
    }
    m_items.emplace(node, item);
    return item;
}

UValue UJsonDocumentImpl::valueOf(JsonNode* node)
{
    if (!node)
        return UValue();
    switch (node->type) {
    case JsonType::False: return UValue(false);
    case JsonType::True: return UValue(true);
    case JsonType::Number:
    case JsonType::Raw: {
        const double d = node->type == JsonType::Raw ? JsonTree::readNumber(node->text) : node->number;
        if (d >= INT_MIN && d <= INT_MAX && static_cast<double>(static_cast<int32_t>(d)) == d)
            return UValue(static_cast<int32_t>(d));
        return UValue(d);
    }
    case JsonType::String: return UValue(UString(node->text ? node->text : ""));
    case JsonType::Array:
    case JsonType::Object: return UValue(static_cast<void*>(itemFor(node)));
    default: return UValue();
    }
}

JsonNode* UJsonDocumentImpl::nodeFor(const UValue& value, const JsonNode* target)
{
    switch (value.kind()) {
    case UValue::Bool: return m_tree.makeNode(value.toBool() ? JsonType::True : JsonType::False);
    case UValue::Int:
    case UValue::Double: return m_tree.makeNumber(value.toDouble());
    case UValue::Int64: {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value.toInt64()));
        return m_tree.makeRaw(digits);
    }
    case UValue::String: return m_tree.makeString(value.toString().c_str());
    case UValue::Pointer: return takeDetached(value.toPointer(), target);
    default: return nullptr;
    }
}

namespace {

bool contains(const JsonNode* tree, const JsonNode* node)
{
    if (tree == node)
        return true;
    for (const JsonNode* child = tree->child; child; child = child->next) {
        if (contains(child, node))
            return true;
    }
    return false;
}

} // namespace

JsonNode* UJsonDocumentImpl::takeDetached(const void* item, const JsonNode* target)
{
    if (!item)
        return nullptr;
    for (auto it = m_detached.begin(); it != m_detached.end(); ++it) {
        auto found = m_items.find(*it);
        if (found != m_items.end() && static_cast<const void*>(found->second) == item) {
            // An item stored into itself or into its own content would make a cycle.
            if (target && contains(*it, target))
                return nullptr;
            JsonNode* node = *it;
            m_detached.erase(it);
            return node;
        }
    }
    return nullptr;
}

void UJsonDocumentImpl::forgetSubtree(JsonNode* node)
{
    for (JsonNode* child = node->child; child; child = child->next)
        forgetSubtree(child);
    auto found = m_items.find(node);
    if (found != m_items.end()) {
        delete found->second;
        m_items.erase(found);
    }
}

std::string UJsonDocumentImpl::print(const JsonNode* node, bool formatted)
{
    std::string out;
    if (node)
        printNode(node, formatted, 0, out);
    return out;
}
