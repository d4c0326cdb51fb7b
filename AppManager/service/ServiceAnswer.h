#pragma once

#include "UJsonDocument.h"
#include "UString.h"
#include "UValue.h"
#include "uptr.h"

#include <cstdint>

// One answer of the service, parsed. The service wraps every payload in an
// envelope object: "flag" (accepted), "errCode" and "errMsg" (why it refused)
// and "extinfo" (the payload, whose shape depends on the call). A missing
// member reads as its default: false, 0, an empty text, no object.
//
// The answer owns its document; the items it hands out live as long as it.
class ServiceAnswer {
public:
    // Parse results, shared with the result codes of the calls.
    enum Result {
        Ok = 0,
        NotJson = -1,
        NoRootObject = -2,
    };

    ServiceAnswer();
    ~ServiceAnswer();
    ServiceAnswer(const ServiceAnswer&) = delete;
    ServiceAnswer& operator=(const ServiceAnswer&) = delete;

    // Parses the text: Ok, NotJson, or NoRootObject (a JSON array, a bare value).
    int parse(const UString& text);

    // The root object; null unless the last parse answered Ok.
    UJsonObject* root() const { return m_root; }
    // Writes the parsed answer whole to the file, as the service sent it,
    // through a temporary file renamed over the old one; false when nothing
    // was parsed or the file could not be written.
    bool save(const UString& path) const;

    // The envelope.
    bool flag() const;
    int32_t errCode() const;
    UString errMsg() const;
    UValue extinfo() const;
    UString extinfoText() const;
    int32_t extinfoInt() const;
    UJsonObject* extinfoObject() const;
    UJsonArray* extinfoArray() const;

    // Any member of the root: as a text (numbers and bools in their printed
    // form; objects, arrays and null give an empty text), as an integer.
    UString text(const char* name) const;
    int32_t integer(const char* name, int32_t fallback = 0) const;

    // A member value of a JSON object read leniently as a text, as the service's
    // texts are read everywhere.
    static UString textOf(const UValue& value);
    // The named member of the object read so; empty for a null object.
    static UString textOf(UJsonObject* object, const char* name);

private:
    UValue member(const char* name) const;

    uptr<UJsonDocument> m_document;
    UJsonObject* m_root = nullptr;
    UString m_text;
};
