/*
 * Reads and edits cJSON nodes through items that pair a document with a node. For a read, the item
 * finds the node and the document turns it into a value, wrapping nested objects and arrays in
 * remembered items. For a write, the document makes a node from the value or releases a detached
 * one, and the item links it into the tree. Iteration follows the nodes' sibling links through two
 * bound functions. An item without a node reads as empty and ignores writes.
 */
#include "UJsonItemImpl.h"

#include "UJsonDocumentImpl.h"

#include <cjson/cJSON.h>

#include <cctype>

namespace {

// Member names match without regard to ASCII letter case, as cJSON's lookup does.
bool sameName(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        // The casts matter for UTF-8 bytes above 0x7F: a negative char passed to tolower is
        // undefined.
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // Equal only when both names ended together: "ab" against "abc" stops at NUL and 'c', so they
    // differ.
    return *a == *b;
}

// Walks in document order and stops at the first match: with members "A" and "a", looking up "a"
// finds "A".
cJSON* findMember(cJSON* object, const char* name)
{
    if (!object)
        return nullptr;
    for (cJSON* child = object->child; child; child = child->next) {
        if (sameName(child->string, name))
            return child;
    }
    return nullptr;
}

UValue derefItem(UJsonItem* item)
{
    if (!item)
        return UValue();
    auto* document = static_cast<UJsonDocumentImpl*>(item->getDocument());
    return document ? document->valueOf(static_cast<cJSON*>(item->getHandle())) : UValue();
}

UJsonItem* nextItem(UJsonItem* item)
{
    if (!item)
        return nullptr;
    auto* document = static_cast<UJsonDocumentImpl*>(item->getDocument());
    auto* node = static_cast<cJSON*>(item->getHandle());
    // After the last element next is null, itemFor answers null, and the iterator becomes equal to
    // a default-made one. Each step wraps the element in an item that the document remembers,
    // scalars included.
    return document && node ? document->itemFor(node->next) : nullptr;
}

UString printed(const cJSON* node)
{
    return node ? UString(UJsonDocumentImpl::print(node, false)) : UString();
}

UClass g_jsonObjectClass("UJsonObject", nullptr, "UObject");
UClass g_jsonArrayClass("UJsonArray", nullptr, "UObject");
UClass g_jsonObjectImplClass("UJsonObjectImpl", [] { return static_cast<UObject*>(new UJsonObjectImpl()); },
                             "UJsonObject");
UClass g_jsonArrayImplClass("UJsonArrayImpl", [] { return static_cast<UObject*>(new UJsonArrayImpl()); },
                            "UJsonArray");

// The item a member or element value points to when it is of the type (1 object, 2 array).
UJsonItem* itemOfType(const UValue& value, int type)
{
    // The kind is tested first because getType() is called through the pointer, which must
    // therefore be a live UJsonItem. valueOf() stores exactly that base pointer as void*, so the
    // cast back is exact.
    auto* item = value.kind() == UValue::Pointer ? static_cast<UJsonItem*>(value.toPointer()) : nullptr;
    return item && item->getType() == type ? item : nullptr;
}

} // namespace

UJsonObject* UJsonItem::asObject(const UValue& value)
{
    return static_cast<UJsonObject*>(itemOfType(value, 1));
}

UJsonArray* UJsonItem::asArray(const UValue& value)
{
    return static_cast<UJsonArray*>(itemOfType(value, 2));
}

// Bound once, before any array item exists.
UJsonArray::DerefFunction UJsonArray::s_deref = derefItem;
UJsonArray::NextFunction UJsonArray::s_next = nextItem;

UValue UJsonArray::iterator::operator*() const
{
    return m_item && s_deref ? s_deref(m_item) : UValue();
}

UJsonArray::iterator& UJsonArray::iterator::operator++()
{
    m_item = m_item && s_next ? s_next(m_item) : nullptr;
    return *this;
}

// --- scalars ---

UJsonValueImpl::UJsonValueImpl(UJsonDocumentImpl* document, cJSON* node)
    : m_document(document), m_node(node)
{
}

UJsonDocument* UJsonValueImpl::getDocument() const { return m_document; }
UString UJsonValueImpl::toString() const { return printed(m_node); }

// --- objects ---

UJsonObjectImpl::UJsonObjectImpl(UJsonDocumentImpl* document, cJSON* node)
    : m_document(document), m_node(node)
{
}

UClass* UJsonObjectImpl::getClass() const { return &g_jsonObjectImplClass; }
UJsonDocument* UJsonObjectImpl::getDocument() const { return m_document; }
UString UJsonObjectImpl::toString() const { return printed(m_node); }

UValue UJsonObjectImpl::get(const UString& name, const UValue& defaultValue) const
{
    cJSON* member = findMember(m_node, name.c_str());
    if (!member || !m_document)
        return defaultValue;
    return m_document->valueOf(member);
}

std::vector<UString> UJsonObjectImpl::getMemberNames() const
{
    std::vector<UString> names;
    if (m_node) {
        for (cJSON* child = m_node->child; child; child = child->next)
            names.emplace_back(child->string ? child->string : "");
    }
    return names;
}

// Answers true in every case, even when nothing was stored, so the result does not tell whether
// the document changed.
bool UJsonObjectImpl::setAttribute(const UString& name, const UValue& value)
{
    if (!m_node || !m_document)
        return true;
    cJSON* old = findMember(m_node, name.c_str());
    if (value.kind() == UValue::Null) {
        if (old) {
            // Detaching must come first: cJSON_Delete also frees the siblings that follow a node
            // still linked. Items wrapping the member or anything below it die here too. Only the
            // first match goes; a later duplicate then becomes visible.
            m_document->deleteNode(cJSON_DetachItemViaPointer(m_node, old));
        }
        return true;
    }
    cJSON* node = m_document->nodeFor(value, m_node);
    // A value that yields no node, such as an item already attached, leaves the old member as it
    // was.
    if (!node)
        return true;
    if (!old) {
        cJSON_AddItemToObject(m_node, name.c_str(), node);
        return true;
    }
    // The new node takes the old one's place under the name as now given.
    m_document->replaceMember(m_node, old, node, name.c_str());
    return true;
}

// --- arrays ---

UJsonArrayImpl::UJsonArrayImpl(UJsonDocumentImpl* document, cJSON* node)
    : m_document(document), m_node(node)
{
}

UClass* UJsonArrayImpl::getClass() const { return &g_jsonArrayImplClass; }
UJsonDocument* UJsonArrayImpl::getDocument() const { return m_document; }
UString UJsonArrayImpl::toString() const { return printed(m_node); }

UJsonArray::iterator UJsonArrayImpl::begin() const
{
    if (!m_node || !m_document)
        return iterator();
    return iterator(m_document->itemFor(m_node->child));
}

int UJsonArrayImpl::size() const
{
    return m_node ? cJSON_GetArraySize(m_node) : 0;
}

UValue UJsonArrayImpl::get(int index) const
{
    if (!m_node || !m_document || index < 0)
        return UValue();
    // cJSON walks the list from its head and answers null past the end, which valueOf() reads as a
    // null value. Use the iterator for long arrays, since an indexed loop walks again for each
    // element.
    return m_document->valueOf(cJSON_GetArrayItem(m_node, index));
}

UJsonArray* UJsonArrayImpl::append(const UValue& value)
{
    if (m_node && m_document) {
        if (cJSON* node = m_document->nodeFor(value, m_node))
            cJSON_AddItemToArray(m_node, node);
    }
    return this;
}

UJsonArray* UJsonArrayImpl::appendStrings(const std::vector<UString>& values)
{
    if (m_node && m_document) {
        for (const UString& text : values)
            cJSON_AddItemToArray(m_node, m_document->nodeFor(UValue(text), m_node));
    }
    return this;
}

UJsonArray* UJsonArrayImpl::appendNumbers(const std::vector<double>& values)
{
    if (m_node && m_document) {
        for (double number : values)
            cJSON_AddItemToArray(m_node, m_document->nodeFor(UValue(number), m_node));
    }
    return this;
}

UJsonArray* UJsonArrayImpl::appendItems(const std::vector<UJsonItem*>& items)
{
    if (m_node && m_document) {
        for (UJsonItem* item : items) {
            // takeDetached() forgets the item as it hands over the node, so an item listed twice
            // is attached once and its second entry is skipped.
            if (cJSON* node = m_document->takeDetached(item, m_node))
                cJSON_AddItemToArray(m_node, node);
        }
    }
    return this;
}
