#pragma once

#include <cstdint>

// A 32-bit colour: alpha in the top byte, then red, green and blue (the value
// Util::parseColor answers). The default is opaque black.
class UColor {
public:
    UColor() = default;
    explicit UColor(uint32_t argb)
        : m_argb(argb)
    {
    }
    UColor(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
        : m_argb(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b)
    {
    }
    virtual ~UColor() = default;

    uint32_t getValue() const { return m_argb; }
    uint8_t getA() const { return uint8_t(m_argb >> 24); }
    uint8_t getR() const { return uint8_t(m_argb >> 16); }
    uint8_t getG() const { return uint8_t(m_argb >> 8); }
    uint8_t getB() const { return uint8_t(m_argb); }
    bool operator==(const UColor& other) const { return m_argb == other.m_argb; }

private:
    uint32_t m_argb = 0xFF000000u;
};
