#pragma once

#include "UString.h"

#include <cstdint>
#include <map>
#include <memory>

// The system's variant: one value of one of eight kinds. Every kind can be read
// as a bool, an int, a 64-bit int, a double and a text; the conversions are
// lenient and never fail.
//
// Not thread-safe: toString caches the printed form of a number inside the value,
// so a value shared between threads is guarded by its container.
class UValue {
public:
    enum Kind : int32_t {
        Null = 0,
        Bool = 1,
        Int = 2,
        Int64 = 3,
        Double = 4,
        String = 5,
        Pointer = 6,
        Error = 7,
    };

    UValue() = default;
    UValue(const UString& text);
    UValue(const char* text);
    // The value does not own the object pointed to.
    UValue(const void* pointer);
    UValue(bool value);
    UValue(int32_t value);
    UValue(long value);
    UValue(long long value);
    UValue(double value);
    UValue(const UValue& other);
    // Takes the other's kind, payload and text; the other is left null.
    UValue(UValue&& other) noexcept;
    virtual ~UValue();

    UValue& operator=(const UValue& other);
    UValue& operator=(UValue&& other) noexcept;
    UValue& operator=(const char* text);

    // The shared null value, the default of property lookups.
    static const UValue& null();

    Kind kind() const { return m_kind; }

    virtual void clear();
    // Fills the text from the payload: a number's printed form, an error's code.
    // Without `force` an existing text (a string, a message, a cached form) stays.
    virtual void makeText(bool force) const;

    UString toString() const;
    bool toBool() const;
    int32_t toInt() const;
    int64_t toInt64() const;
    double toDouble() const;
    void* toPointer() const;

    void setError(int32_t code, const UString& message);
    UString errorMessage() const;

    bool operator!=(const UValue& other) const;
    bool operator==(const UValue& other) const { return !(*this != other); }
    // True only for a string value with exactly these bytes.
    bool operator==(const char* text) const;

    // The text of `key`'s value, or `defaultValue` when the map has no such key.
    static UString getMapString(const std::map<UString, UValue>& map, const UString& key,
                                const UString& defaultValue);

private:
    void copyFrom(const UValue& other);

    Kind m_kind = Null;
    // Only the member that belongs to the kind is read; an error keeps its code
    // in `i32`.
    union {
        bool b;
        int32_t i32;
        int64_t i64;
        double d;
        const void* ptr;
    } m_payload {.i64 = 0};
    // String: the text (always present). Error: the optional message. Numbers:
    // the cached printed form. Mutable because printing a number caches it.
    mutable std::unique_ptr<UString> m_text;
};
