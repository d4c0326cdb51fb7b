#pragma once

// UTF-8 and wide text (UTF-32 here) for the wide-string functions of the utilities.

#include <cstdint>
#include <string>

std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWide(const std::string& text);
