#pragma once

#include "JsonTree.h"
#include "UJsonDocument.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

// The JSON document over its node tree. The document owns the tree and every
// item object that wraps one of its nodes (one item per node).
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
    UJsonItem* itemFor(JsonNode* node);
    // The node's value by the reading table.
    UValue valueOf(JsonNode* node);
    // A new node for a value by the writing table, to be stored into target;
    // null when the value is not stored.
    JsonNode* nodeFor(const UValue& value, const JsonNode* target);
    // Takes a detached item of this document for attaching: answers its node and
    // forgets that it was detached. Null for anything else (an attached node,
    // an item of another document, a pointer that is no item of ours, an item
    // that holds the target itself).
    JsonNode* takeDetached(const void* item, const JsonNode* target);
    // Deletes the items of a node and of everything below it, before the node is freed.
    void forgetSubtree(JsonNode* node);

    // The node printed: the compact form, or the indented form of save().
    // Numbers print as "%d" when they are whole 32-bit values, "%.0f" when whole
    // below 1e60, "%e" below 1e-6 or above 1e9, else "%f".
    static std::string print(const JsonNode* node, bool formatted);

    JsonTree& tree() { return m_tree; }

private:
    void clear();
    // The tree as the text's bytes; false (and the place logged when asked)
    // for a text that is not JSON.
    bool parseBytes(const char* bytes, size_t length, bool logFailure);

    JsonTree m_tree;
    std::unordered_map<const JsonNode*, UJsonItem*> m_items;
    // Nodes of newObject/newArray not yet attached; freed with the document.
    std::unordered_set<JsonNode*> m_detached;
};
