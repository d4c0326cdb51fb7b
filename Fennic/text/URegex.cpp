#include "URegex.h"

#include <re2/re2.h>

URegex::URegex(const UString& pattern)
{
    RE2::Options options;
    // Bytes, like the rest of the text functions: a multi-byte sequence is several
    // characters, and invalid UTF-8 cannot make the pattern fail.
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_never_capture(true);
    options.set_log_errors(false);
    m_compiled = std::make_unique<re2::RE2>(re2::StringPiece(pattern.str()), options);
}

URegex::~URegex() = default;

bool URegex::isValid() const
{
    return m_compiled && m_compiled->ok();
}

bool URegex::search(const UString& text) const
{
    if (!isValid())
        return false;
    return re2::RE2::PartialMatch(re2::StringPiece(text.str()), *m_compiled);
}
