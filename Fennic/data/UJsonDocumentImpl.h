#pragma once

#include "UJsonDocument.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

struct cJSON;

// The JSON document over cJSON. The document owns the node tree and every item
// object that wraps one of its nodes (one item per node).
class UJsonDocumentImpl : public UJsonDocument {
public:
    UJsonDocumentImpl();
    ~UJsonDocumentImpl() override;

    bool load(const UString& path) override;
    bool save(const UString& path) override;
    bool parse(const UString& text) override;
    UJsonObject* getRootObject(bool create) override;
    UJsonArray* getRootArray(bool create) override;
    UJsonObject* newObject() override;
    UJsonArray* newArray() override;

    // The item of a node, made and remembered on first use.
    UJsonItem* itemFor(cJSON* node);
    // The node's value by the reading table.
    UValue valueOf(cJSON* node);
    // A new node for a value by the writing table, to be stored into target;
    // null when the value is not stored.
    cJSON* nodeFor(const UValue& value, const cJSON* target);
    // Takes a detached item of this document for attaching: answers its node and
    // forgets that it was detached. Null for anything else (an attached node,
    // an item of another document, a pointer that is no item of ours, an item
    // that holds the target itself).
    cJSON* takeDetached(const void* item, const cJSON* target);
    // Deletes the items of a node and of everything below it, before the node is freed.
    void forgetSubtree(cJSON* node);

    // The node printed: the compact form, or the indented form of save().
    // Numbers print as "%d" when they are whole 32-bit values, "%.0f" when whole
    // below 1e60, "%e" below 1e-6 or above 1e9, else "%f".
    static std::string print(const cJSON* node, bool formatted);

private:
    void clear();

    cJSON* m_root = nullptr;
    std::unordered_map<const cJSON*, UJsonItem*> m_items;
    // Nodes of newObject/newArray not yet attached; freed with the document.
    std::unordered_set<cJSON*> m_detached;
};
