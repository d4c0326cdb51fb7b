#pragma once

// Conversions between UTF-8, the UTF-16 wide texts of the utilities, and the platform's
// wchar_t texts (UTF-32 here). Malformed input becomes U+FFFD.

#include <cstdint>
#include <string>

std::string wideToUtf8(const std::u16string& text);
std::u16string utf8ToWide(const std::string& text);
std::wstring utf16ToWchar(const std::u16string& text);
std::u16string wcharToUtf16(const std::wstring& text);
