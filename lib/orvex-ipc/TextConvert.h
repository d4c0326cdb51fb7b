#pragma once

#include <string>

// UTF-8 (utf8 true) or the system code page (the locale's charset) to UTF-16;
// the conversion stops at the first NUL byte.
std::u16string bytesToWide(const std::string& bytes, bool utf8);
// UTF-16 to UTF-8 (utf8 true) or the system code page; the result ends at the
// first NUL character. Characters the code page lacks become '?'.
std::string wideToBytes(const std::u16string& text, bool utf8);
