#include "URegex.h"

#include <re2/re2.h>

#include <algorithm>

#include <string_view>

namespace {

// The pattern cut at its top-level ".*" (outside any group); false when the pattern
// has a top-level alternative, whose pieces no match needs to hold.
bool topLevelPieces(const std::string& pattern, std::vector<std::string>& pieces)
{
    pieces.assign(1, std::string());
    int depth = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == '|' && depth == 0)
            return false;
        if (depth == 0 && c == '.' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
            pieces.emplace_back();
            ++i;
            continue;
        }
        pieces.back() += c;
    }
    return true;
}

// A pattern of the plain shape that descriptors are matched with: pieces joined by
// top-level ".*", each a literal or a group of literal alternatives ("<app.*(<name>|
// <id>).*<java"). Such a pattern is searched for piece by piece, each at its earliest
// end after the one before, within one line ("." does not cross a line feed): the
// same answer as the automaton's, for a fraction of the work. Empty when the pattern
// has any other shape.
std::vector<std::vector<std::string>> plainSequence(const std::string& pattern)
{
    std::vector<std::string> pieces;
    if (pattern.find_first_of("\\[]^$?+{}\n") != std::string::npos || !topLevelPieces(pattern, pieces))
        return {};
    std::vector<std::vector<std::string>> steps;
    for (const std::string& piece : pieces) {
        if (piece.empty())
            continue;
        const bool group = piece.size() >= 2 && piece.front() == '(' && piece.back() == ')';
        const std::string body = group ? piece.substr(1, piece.size() - 2) : piece;
        if (body.find_first_of(".*()") != std::string::npos || (!group && body.find('|') != std::string::npos))
            return {};
        std::vector<std::string> alternatives(1);
        for (const char c : body) {
            if (c == '|')
                alternatives.emplace_back();
            else
                alternatives.back() += c;
        }
        for (const std::string& alternative : alternatives)
            if (alternative.empty())
                return {};
        steps.push_back(std::move(alternatives));
    }
    return steps;
}

// The pieces between the top-level ".*" of a pattern that hold no special character:
// a text that lacks one of them cannot match. Only patterns of that plain shape are
// read (no top-level alternative, no escape, class or inline flag that could change
// what a piece matches); any other pattern gives none.
std::vector<std::string> requiredPieces(const std::string& pattern)
{
    std::vector<std::string> pieces;
    if (pattern.find_first_of("\\[") != std::string::npos || pattern.find("(?") != std::string::npos
        || !topLevelPieces(pattern, pieces))
        return {};
    std::erase_if(pieces, [](const std::string& piece) {
        return piece.empty() || piece.find_first_of("^$.|?*+(){}") != std::string::npos;
    });
    return pieces;
}

// The plain sequence within one line: each step at the earliest end it can have.
bool sequenceInLine(const std::vector<std::vector<std::string>>& steps, std::string_view line)
{
    size_t from = 0;
    for (const std::vector<std::string>& alternatives : steps) {
        size_t end = std::string_view::npos;
        for (const std::string& alternative : alternatives) {
            const size_t at = line.find(alternative, from);
            if (at != std::string_view::npos)
                end = std::min(end, at + alternative.size());
        }
        if (end == std::string_view::npos)
            return false;
        from = end;
    }
    return true;
}

} // namespace

URegex::URegex(const UString& pattern)
    : m_sequence(plainSequence(pattern.str()))
    , m_required(requiredPieces(pattern.str()))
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
    if (!m_sequence.empty()) {
        const std::string_view all(text.str());
        for (size_t start = 0;;) {
            const size_t feed = all.find('\n', start);
            if (sequenceInLine(m_sequence, all.substr(start, feed == std::string_view::npos ? all.npos : feed - start)))
                return true;
            if (feed == std::string_view::npos)
                return false;
            start = feed + 1;
        }
    }
    for (const std::string& piece : m_required)
        if (text.str().find(piece) == std::string::npos)
            return false;
    return re2::RE2::PartialMatch(re2::StringPiece(text.str()), *m_compiled);
}
