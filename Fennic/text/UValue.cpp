#include "UValue.h"

#include "UtilText.h"
#include "CLocaleNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <string>

UValue::UValue(const UString& text)
    : m_kind(String)
    , m_text(std::make_unique<UString>(text))
{
}

UValue::UValue(const char* text)
    : m_kind(String)
    , m_text(std::make_unique<UString>(text))
{
}

UValue::UValue(const void* pointer)
    : m_kind(Pointer)
{
    m_payload.ptr = pointer;
}

UValue::UValue(bool value)
    : m_kind(Bool)
{
    m_payload.b = value;
}

UValue::UValue(int32_t value)
    : m_kind(Int)
{
    m_payload.i32 = value;
}

UValue::UValue(long value)
    : m_kind(Int64)
{
    m_payload.i64 = value;
}

UValue::UValue(long long value)
    : m_kind(Int64)
{
    m_payload.i64 = value;
}

UValue::UValue(double value)
    : m_kind(Double)
{
    m_payload.d = value;
}

UValue::UValue(const UValue& other)
{
    copyFrom(other);
}

UValue::UValue(UValue&& other) noexcept
    : m_kind(other.m_kind)
    , m_payload(other.m_payload)
    , m_text(std::move(other.m_text))
{
    other.m_kind = Null;
}

UValue::~UValue() = default;

UValue& UValue::operator=(const UValue& other)
{
    if (this != &other) {
        clear();
        copyFrom(other);
    }
    return *this;
}

UValue& UValue::operator=(UValue&& other) noexcept
{
    if (this != &other) {
        clear();
        m_kind = other.m_kind;
        m_payload = other.m_payload;
        m_text = std::move(other.m_text);
        other.m_kind = Null;
    }
    return *this;
}

UValue& UValue::operator=(const char* text)
{
    // Build the text first: `text` may point into this value's own text.
    auto fresh = std::make_unique<UString>(text);
    clear();
    m_kind = String;
    m_text = std::move(fresh);
    return *this;
}

const UValue& UValue::null()
{
    static const UValue value;
    return value;
}

void UValue::copyFrom(const UValue& other)
{
    m_kind = other.m_kind;
    m_payload = other.m_payload;
    // A cached printed form is not copied; a string's text and an error's
    // message are.
    if (other.m_text && (m_kind == String || m_kind == Error))
        m_text = std::make_unique<UString>(*other.m_text);
    else if (m_kind == String)
        m_text = std::make_unique<UString>();
}

void UValue::clear()
{
    m_text.reset();
    m_kind = Null;
}

namespace {

// "%f" of a double (as printed in the "C" locale, whatever the process's
// locale), without the trailing zeros of its fraction: 1.0 prints as "1." and
// 2.5 as "2.5".
std::string printDouble(double value)
{
    // Room for the longest double in fixed notation: 309 digits, sign, point
    // and six decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
    }
    return text;
}

bool equalsIgnoringCase(const char* text, const char* lowerWord)
{
    for (; *text && *lowerWord; ++text, ++lowerWord) {
        const char lower = *text >= 'A' && *text <= 'Z' ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (lower != *lowerWord)
            return false;
    }
    return *text == *lowerWord;
}

// A double truncated toward zero. Out of range (and NaN) gives the smallest
// value, as the processor's own conversion does, instead of undefined behaviour.
template <typename Integer>
Integer truncate(double value)
{
    constexpr double limit = -static_cast<double>(std::numeric_limits<Integer>::min());
    if (!(value > -limit - 1.0 && value < limit))
        return std::numeric_limits<Integer>::min();
    return static_cast<Integer>(value);
}

} // namespace

void UValue::makeText(bool force) const
{
    if (!force && m_text)
        return;

    std::string printed;
    switch (m_kind) {
    case Bool:
        printed = m_payload.b ? "true" : "false";
        break;
    case Int:
    case Error:
        printed = std::to_string(m_payload.i32);
        break;
    case Int64:
        printed = std::to_string(m_payload.i64);
        break;
    case Double:
        printed = printDouble(m_payload.d);
        break;
    case String:
        if (!m_text)
            m_text = std::make_unique<UString>();
        return;
    case Null:
    case Pointer:
        // These print as an empty text; reading an absent text already answers
        // one, so nothing is stored (the shared null value stays untouched).
        return;
    }
    m_text = std::make_unique<UString>(printed.c_str());
}

UString UValue::toString() const
{
    makeText(false);
    return m_text ? UString(*m_text) : UString();
}

bool UValue::toBool() const
{
    if (m_kind == String) {
        if (!m_text)
            return false;
        const char* text = m_text->c_str();
        return !(text[0] == '\0' || equalsIgnoringCase(text, "false") || std::strcmp(text, "0") == 0);
    }
    return toInt() != 0;
}

int32_t UValue::toInt() const
{
    switch (m_kind) {
    case Bool:
        return m_payload.b ? 1 : 0;
    case Int:
    case Error:
        return m_payload.i32;
    case Int64:
        return static_cast<int32_t>(static_cast<uint32_t>(m_payload.i64));
    case Double:
        return truncate<int32_t>(m_payload.d);
    case String:
        if (!m_text)
            return 0;
        if (Util::isNumber(*m_text))
            return static_cast<int32_t>(std::strtol(m_text->c_str(), nullptr, 10));
        return Util::parseColor(*m_text);
    case Null:
    case Pointer:
        return 0;
    }
    return 0;
}

int64_t UValue::toInt64() const
{
    switch (m_kind) {
    case Bool:
        return m_payload.b ? 1 : 0;
    case Int:
    case Error:
        return m_payload.i32;
    case Int64:
        return m_payload.i64;
    case Double:
        return truncate<int64_t>(m_payload.d);
    case String:
        return m_text ? std::strtoll(m_text->c_str(), nullptr, 10) : 0;
    case Null:
    case Pointer:
        return 0;
    }
    return 0;
}

double UValue::toDouble() const
{
    switch (m_kind) {
    case Bool:
        return m_payload.b ? 1.0 : 0.0;
    case Int:
    case Error:
        return m_payload.i32;
    case Int64:
        return static_cast<double>(m_payload.i64);
    case Double:
        return m_payload.d;
    case String:
        return m_text ? cLocaleAtof(m_text->c_str()) : 0.0;
    case Null:
    case Pointer:
        return 0.0;
    }
    return 0.0;
}

void* UValue::toPointer() const
{
    return m_kind == Pointer ? const_cast<void*>(m_payload.ptr) : nullptr;
}

void UValue::setError(int32_t code, const UString& message)
{
    // Build the message first: it may be this value's own text.
    auto fresh = message.c_str()[0] != '\0' ? std::make_unique<UString>(message) : nullptr;
    clear();
    m_kind = Error;
    m_payload.i32 = code;
    m_text = std::move(fresh);
}

UString UValue::errorMessage() const
{
    return m_kind == Error && m_text ? UString(*m_text) : UString();
}

bool UValue::operator!=(const UValue& other) const
{
    if (m_kind != other.m_kind)
        return true;
    switch (m_kind) {
    case Null:
        return false;
    case Bool:
        return m_payload.b != other.m_payload.b;
    case Int:
    case Error:
        return m_payload.i32 != other.m_payload.i32;
    case Pointer:
        // The whole address: two objects whose addresses share their low 32
        // bits are still different objects.
        return m_payload.ptr != other.m_payload.ptr;
    case Int64:
        return m_payload.i64 != other.m_payload.i64;
    case Double:
        return !(m_payload.d == other.m_payload.d);
    case String: {
        const char* a = m_text ? m_text->c_str() : "";
        const char* b = other.m_text ? other.m_text->c_str() : "";
        return std::strcmp(a, b) != 0;
    }
    }
    return true;
}

bool UValue::operator==(const char* text) const
{
    if (m_kind != String || !m_text)
        return false;
    return std::strcmp(m_text->c_str(), text ? text : "") == 0;
}

UString UValue::getMapString(const std::map<UString, UValue>& map, const UString& key,
                             const UString& defaultValue)
{
    const auto found = map.find(key);
    if (found == map.end())
        return defaultValue;
    // Printed from a copy, so that reading a shared map never writes into it.
    return UValue(found->second).toString();
}
