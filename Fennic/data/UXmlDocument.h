#pragma once

#include "UObject.h"
#include "UString.h"
#include "UXmlNode.h"

// An XML document read from and written to files or text. Node pointers handed out are owned
// by the document and become invalid when it is reloaded, re-parsed, re-rooted or destroyed.
class UXmlDocument {
public:
    virtual ~UXmlDocument() = default;

    // Loading succeeds only for one well-formed document (one root element, no text
    // outside it, nothing after a stray closing tag, no NUL byte); a refused text leaves a
    // document without root. A saved document loads back as the same document, and
    // saves again to the same bytes.
    virtual bool load(const UString& path) = 0;
    virtual bool save(const UString& path) = 0;
    virtual bool parse(const UString& text) = 0;
    // The text save writes, without touching a file; empty without a document.
    virtual UString toString() = 0;
    // Why the last load or parse refused its text (the parser's own words where it
    // found the fault), for a log line; empty after one that succeeded.
    virtual UString getErrorText() const = 0;
    // The root element; with create and no root, a new document with a declaration and a
    // root named rootName ("ROOT" when empty) replaces the content. A root name that is no
    // XML name answers null and changes nothing.
    virtual UXmlNode* getRoot(bool create = false, const UString& rootName = UString()) = 0;

    static uptr<UXmlDocument> create();
};
