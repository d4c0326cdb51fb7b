#pragma once

#include "UObject.h"
#include "UString.h"
#include "UValue.h"

#include <vector>

class UJsonArray;
class UJsonDocument;
class UJsonObject;

// One node of a JSON document. Items are owned by their document and stay valid
// until the document is reloaded, reparsed or destroyed. An item's own property
// table (getAttribute and the other inherited operations) is independent of the
// JSON content: members are read with get() and written with setAttribute().
class UJsonItem : public UObject {
public:
    // 0 a scalar, 1 an object, 2 an array.
    virtual int getType() const = 0;
    virtual UJsonDocument* getDocument() const = 0;
    // The wrapped node; opaque to callers.
    virtual void* getHandle() const = 0;
    // The node in the compact form; empty when there is no node or printing fails.
    virtual UString toString() const = 0;

    // The object or array that a member or element value points to; null for any
    // other value (a text, a number, null, or an item of the other kind).
    static UJsonObject* asObject(const UValue& value);
    static UJsonArray* asArray(const UValue& value);
};

class UJsonObject : public UJsonItem {
public:
    // The first member whose name matches without regard to letter case, read as:
    // false/true -> bool; a number -> int32 when it is a whole 32-bit value, else
    // double; string -> string; object/array -> pointer to its item; null -> null.
    // A copy of the default when there is no such member.
    virtual UValue get(const UString& name, const UValue& defaultValue = UValue()) const = 0;
    // The members' names in document order (a name may occur twice).
    virtual std::vector<UString> getMemberNames() const = 0;
};

class UJsonArray : public UJsonItem {
public:
    // Walks the elements; dereferencing gives the element's value (as get()).
    class iterator {
    public:
        iterator() = default;
        explicit iterator(UJsonItem* item) : m_item(item) {}
        UValue operator*() const;
        iterator& operator++();
        bool operator==(const iterator& other) const { return m_item == other.m_item; }
        bool operator!=(const iterator& other) const { return m_item != other.m_item; }
        UJsonItem* item() const { return m_item; }

    private:
        UJsonItem* m_item = nullptr;
    };

    virtual iterator begin() const = 0;
    virtual iterator end() const = 0;
    virtual int size() const = 0;
    // Null for an index outside 0..size()-1.
    virtual UValue get(int index) const = 0;
    // Appends one element: bool, int32, int64, double and string as such, a pointer
    // to a detached item of this document as that item; null and errors add nothing.
    virtual UJsonArray* append(const UValue& value) = 0;
    virtual UJsonArray* appendStrings(const std::vector<UString>& values) = 0;
    virtual UJsonArray* appendNumbers(const std::vector<double>& values) = 0;
    // Attaches each detached item of this document, in list order.
    virtual UJsonArray* appendItems(const std::vector<UJsonItem*>& items) = 0;

    // The iterator's two operations, bound once by the implementation.
    using DerefFunction = UValue (*)(UJsonItem*);
    using NextFunction = UJsonItem* (*)(UJsonItem*);
    static DerefFunction s_deref;
    static NextFunction s_next;
};

// A JSON document: loads, parses, builds and writes JSON texts.
class UJsonDocument {
public:
    static uptr<UJsonDocument> create();
    // The text as one JSON string literal with its quotes: quotes, backslashes and
    // control characters escaped, other bytes as they are.
    static UString quoteString(const UString& text);

    virtual ~UJsonDocument() = default;
    // Discards the content, then reads and parses the file (a leading UTF-8
    // byte-order mark is dropped). False for an unreadable, empty or invalid file.
    virtual bool load(const UString& path) = 0;
    // Writes the root in the indented form, without a byte-order mark, as the
    // whole file (its folder created when missing): the old file is replaced
    // only once the new one is complete.
    virtual bool save(const UString& path) = 0;
    // Discards the content, then parses the text; what follows one complete value
    // is ignored.
    virtual bool parse(const UString& text) = 0;
    // The root when it is an object; with create, a new empty object when the
    // document is empty; otherwise null.
    virtual UJsonObject* getRootObject(bool create = false) = 0;
    virtual UJsonArray* getRootArray(bool create = false) = 0;
    // New empty items of this document, detached until stored once into an object
    // or appended to an array of the same document.
    virtual UJsonObject* newObject() = 0;
    virtual UJsonArray* newArray() = 0;
};
