#pragma once

#include "JsonArena.h"
#include "UJsonDocument.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

struct cJSON;

// The JSON document over cJSON. The document owns the node tree and every item
// object that wraps one of its nodes (one item per node). A parsed tree lives in
// the document's arena; nodes added later are allocated one by one, and freed
// when they leave the tree.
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
    // Frees a node that left the tree, and its items and everything below it.
    void deleteNode(cJSON* node);
    // Puts node (a new one, without name) in old's place among the object's
    // members under the given name, and frees old.
    void replaceMember(cJSON* object, cJSON* old, cJSON* node, const char* name);

    // The node printed: the compact form, or the indented form of save().
    // Numbers print as "%d" when they are whole 32-bit values, "%.0f" when whole
    // below 1e60, "%e" below 1e-6 or above 1e9, else "%f".
    static std::string print(const cJSON* node, bool formatted);

private:
    void clear();
    // Deletes the items of a node and of everything below it, before the node is freed.
    void forgetSubtree(cJSON* node);
    // The tree as the text's bytes (length of them, then a NUL); false (and the
    // place logged when asked) for a text that is not JSON.
    bool parseBytes(const char* bytes, size_t length, bool logFailure);

    JsonArena m_arena;
    cJSON* m_root = nullptr;
    // Whether nodes of their own allocation may be in the tree: only then is the
    // tree walked to free them.
    bool m_edited = false;
    std::unordered_map<const cJSON*, UJsonItem*> m_items;
    // Nodes of newObject/newArray not yet attached; freed with the document.
    std::unordered_set<cJSON*> m_detached;
};
