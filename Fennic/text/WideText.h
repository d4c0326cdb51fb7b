#pragma once

// Conversions between UTF-8, the UTF-16 wide texts of the utilities, and the platform's
// wchar_t texts (UTF-32 here). Malformed input becomes U+FFFD.

#include <cstdint>
#include <string>

// Appends the UTF-8 form of one code point (up to U+10FFFF).
void appendUtf8(char32_t codePoint, std::string& out);

std::string wideToUtf8(const std::u16string& text);
std::u16string utf8ToWide(const std::string& text);
std::wstring utf16ToWchar(const std::u16string& text);
std::u16string wcharToUtf16(const std::wstring& text);
