#pragma once

#include "UString.h"

#include <memory>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

// A regular expression compiled once and searched many times. The search runs as an
// automaton over the text's bytes: its time grows with the text's length, never
// exponentially, and it does not recurse per character, so texts from outside (a
// downloaded page, a descriptor of any size) are safe to search.
//
// The syntax is ECMAScript's without back-references and look-around (a pattern that
// uses them does not compile). "." matches any byte but a line feed; the text is read
// as bytes, as regexSearch reads it.
class URegex {
public:
    explicit URegex(const UString& pattern);
    ~URegex();
    URegex(const URegex&) = delete;
    URegex& operator=(const URegex&) = delete;

    // False when the pattern did not compile; such a pattern matches nothing.
    bool isValid() const;
    // True when the pattern matches a part of the text.
    bool search(const UString& text) const;

private:
    std::unique_ptr<re2::RE2> m_compiled;
    // A pattern of plain pieces is searched for piece by piece, without the automaton
    // (see the source): each step holds its literal alternatives.
    std::vector<std::vector<std::string>> m_sequence;
    // Plain pieces that every match of another pattern holds; a text without one of them
    // is answered without running the automaton.
    std::vector<std::string> m_required;
};
