#include "UJsonDocumentImpl.h"

#include "CLocaleNumber.h"
#include "JsonNumberLocale.h"
#include "Log.h"
#include "UtilFile.h"
#include "UJsonItemImpl.h"

#include <cjson/cJSON.h>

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
void printNumber(const cJSON* node, std::string& out)
{
    if ((node->type & 0xFF) == cJSON_Raw) {
        out += node->valuestring ? node->valuestring : "null";
        return;
    }
    const double d = node->valuedouble;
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

void printNode(const cJSON* node, bool formatted, int depth, std::string& out)
{
    switch (node->type & 0xFF) {
    case cJSON_False: out += "false"; return;
    case cJSON_True: out += "true"; return;
    case cJSON_NULL: out += "null"; return;
    case cJSON_Number:
    case cJSON_Raw: printNumber(node, out); return;
    case cJSON_String: printString(node->valuestring, out); return;
    case cJSON_Array:
        out += '[';
        for (const cJSON* child = node->child; child; child = child->next) {
            printNode(child, formatted, depth + 1, out);
            if (child->next)
                out += formatted ? ", " : ",";
        }
        out += ']';
        return;
    case cJSON_Object:
        out += '{';
        if (formatted)
            out += '\n';
        for (const cJSON* child = node->child; child; child = child->next) {
            if (formatted)
                out.append(depth + 1, '\t');
            printString(child->string, out);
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
    default:
        out += "null";
    }
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// cJSON reads an escape \u whose four characters are not all hex digits as
// U+0000, which cuts the text there; such an escape fails the parse instead.
// In the part of a text that cJSON read, every backslash opens an escape
// inside a string, but for the byte where a failed parse stopped. Answers the
// first such escape before end, or null.
const char* brokenUnicodeEscape(const char* text, const char* end)
{
    for (const char* p = text; p < end; p += p[1] == 'u' ? 6 : 2) {
        p = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
        if (!p)
            return nullptr;
        if (p[1] == 'u' && !(isHexDigit(p[2]) && isHexDigit(p[3]) && isHexDigit(p[4]) && isHexDigit(p[5])))
            return p;
    }
    return nullptr;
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
    {
        JsonArena::Editing editing(m_arena);
        for (cJSON* node : m_detached)
            cJSON_Delete(node);
        // A parsed tree that never changed lies whole in the arena.
        if (m_root && m_edited)
            cJSON_Delete(m_root);
    }
    m_detached.clear();
    m_root = nullptr;
    m_edited = false;
    m_arena.clear();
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
    if (!m_root)
        return false;
    // Written whole through a temporary file renamed over the old one: a reader
    // never sees half a document, and a failed write leaves the old file whole.
    // A printed document holds no NUL byte (control characters are escaped).
    return Util::writeFile(UString(print(m_root, true)), path);
}

bool UJsonDocumentImpl::parse(const UString& text)
{
    clear();
    const char* bytes = text.c_str();
    return parseBytes(bytes, std::strlen(bytes), true);
}

bool UJsonDocumentImpl::parseBytes(const char* bytes, size_t length, bool logFailure)
{
    const char* errorAt = nullptr;
    {
        JsonNumberLocale numbers;
        JsonArena::Building building(m_arena, length);
        // With the NUL, as cJSON_Parse reads a text.
        m_root = cJSON_ParseWithLengthOpts(bytes, length + 1, &errorAt, false);
    }
    // cJSON read the text up to where it ended or failed; an escape that
    // reads as U+0000 before that point fails the parse there.
    if (errorAt && errorAt >= bytes && errorAt <= bytes + length + 1) {
        if (const char* broken = brokenUnicodeEscape(bytes, errorAt)) {
            m_root = nullptr;
            errorAt = broken;
        }
    }
    if (m_root)
        return true;
    // Whatever the parse made lies in the arena.
    m_arena.clear();
    // Where the text broke off, not what follows: texts parsed here are answers
    // of services and files that may hold passwords, tokens and session ids.
    if (logFailure && errorAt && errorAt >= bytes && errorAt <= bytes + length)
        ULOG_DEBUG("Json parse error: \nat byte %ld of %ld", static_cast<long>(errorAt - bytes),
                   static_cast<long>(length));
    return false;
}

UJsonObject* UJsonDocumentImpl::getRootObject(bool create)
{
    if (!m_root && create) {
        m_root = cJSON_CreateObject();
        m_edited = true;
    }
    if (!m_root || (m_root->type & 0xFF) != cJSON_Object)
        return nullptr;
    return static_cast<UJsonObject*>(itemFor(m_root));
}

UJsonArray* UJsonDocumentImpl::getRootArray(bool create)
{
    if (!m_root && create) {
        m_root = cJSON_CreateArray();
        m_edited = true;
    }
    if (!m_root || (m_root->type & 0xFF) != cJSON_Array)
        return nullptr;
    return static_cast<UJsonArray*>(itemFor(m_root));
}

UJsonObject* UJsonDocumentImpl::newObject()
{
    cJSON* node = cJSON_CreateObject();
    if (!node)
        return nullptr;
    m_detached.insert(node);
    return static_cast<UJsonObject*>(itemFor(node));
}

UJsonArray* UJsonDocumentImpl::newArray()
{
    cJSON* node = cJSON_CreateArray();
    if (!node)
        return nullptr;
    m_detached.insert(node);
    return static_cast<UJsonArray*>(itemFor(node));
}

UJsonItem* UJsonDocumentImpl::itemFor(cJSON* node)
{
    if (!node)
        return nullptr;
    auto found = m_items.find(node);
    if (found != m_items.end())
        return found->second;
    UJsonItem* item;
    switch (node->type & 0xFF) {
    case cJSON_Array: item = new UJsonArrayImpl(this, node); break;
    case cJSON_Object: item = new UJsonObjectImpl(this, node); break;
    default: item = new UJsonValueImpl(this, node);
    }
    m_items.emplace(node, item);
    return item;
}

UValue UJsonDocumentImpl::valueOf(cJSON* node)
{
    if (!node)
        return UValue();
    switch (node->type & 0xFF) {
    case cJSON_False: return UValue(false);
    case cJSON_True: return UValue(true);
    case cJSON_Number:
    case cJSON_Raw: {
        const double d = (node->type & 0xFF) == cJSON_Raw ? cLocaleAtof(node->valuestring) : node->valuedouble;
        if (d >= INT_MIN && d <= INT_MAX && static_cast<double>(static_cast<int32_t>(d)) == d)
            return UValue(static_cast<int32_t>(d));
        return UValue(d);
    }
    case cJSON_String: return UValue(UString(node->valuestring ? node->valuestring : ""));
    case cJSON_Array:
    case cJSON_Object: return UValue(static_cast<void*>(itemFor(node)));
    default: return UValue();
    }
}

cJSON* UJsonDocumentImpl::nodeFor(const UValue& value, const cJSON* target)
{
    m_edited = true;
    switch (value.kind()) {
    case UValue::Bool: return cJSON_CreateBool(value.toBool());
    case UValue::Int:
    case UValue::Double: return cJSON_CreateNumber(value.toDouble());
    case UValue::Int64: {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value.toInt64()));
        return cJSON_CreateRaw(digits);
    }
    case UValue::String: return cJSON_CreateString(value.toString().c_str());
    case UValue::Pointer: return takeDetached(value.toPointer(), target);
    default: return nullptr;
    }
}

namespace {

bool contains(const cJSON* tree, const cJSON* node)
{
    if (tree == node)
        return true;
    for (const cJSON* child = tree->child; child; child = child->next) {
        if (contains(child, node))
            return true;
    }
    return false;
}

} // namespace

cJSON* UJsonDocumentImpl::takeDetached(const void* item, const cJSON* target)
{
    if (!item)
        return nullptr;
    for (auto it = m_detached.begin(); it != m_detached.end(); ++it) {
        auto found = m_items.find(*it);
        if (found != m_items.end() && static_cast<const void*>(found->second) == item) {
            // An item stored into itself or into its own content would make a cycle.
            if (target && contains(*it, target))
                return nullptr;
            cJSON* node = *it;
            m_detached.erase(it);
            return node;
        }
    }
    return nullptr;
}

void UJsonDocumentImpl::deleteNode(cJSON* node)
{
    forgetSubtree(node);
    JsonArena::Editing editing(m_arena);
    cJSON_Delete(node);
}

void UJsonDocumentImpl::replaceMember(cJSON* object, cJSON* old, cJSON* node, const char* name)
{
    forgetSubtree(old);
    JsonArena::Editing editing(m_arena);
    const size_t size = std::strlen(name) + 1;
    node->string = static_cast<char*>(cJSON_malloc(size));
    if (node->string)
        std::memcpy(node->string, name, size);
    cJSON_ReplaceItemViaPointer(object, old, node);
}

void UJsonDocumentImpl::forgetSubtree(cJSON* node)
{
    for (cJSON* child = node->child; child; child = child->next)
        forgetSubtree(child);
    auto found = m_items.find(node);
    if (found != m_items.end()) {
        delete found->second;
        m_items.erase(found);
    }
}

std::string UJsonDocumentImpl::print(const cJSON* node, bool formatted)
{
    std::string out;
    if (node)
        printNode(node, formatted, 0, out);
    return out;
}
