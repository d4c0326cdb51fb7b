#include "UJsonItemImpl.h"

#include "UJsonDocumentImpl.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Member names match without regard to ASCII letter case.
bool sameName(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

JsonNode* findMember(JsonNode* object, const char* name)
{
    if (!object)
        return nullptr;
    for (JsonNode* child = object->child; child; child = child->next) {
        if (sameName(child->name, name))
            return child;
    }
    return nullptr;
}

UValue derefItem(UJsonItem* item)
{
    if (!item)
        return UValue();
    auto* document = static_cast<UJsonDocumentImpl*>(item->getDocument());
    return document ? document->valueOf(static_cast<JsonNode*>(item->getHandle())) : UValue();
}

UJsonItem* nextItem(UJsonItem* item)
{
    if (!item)
        return nullptr;
    auto* document = static_cast<UJsonDocumentImpl*>(item->getDocument());
    auto* node = static_cast<JsonNode*>(item->getHandle());
    return document && node ? document->itemFor(node->next) : nullptr;
}

UString printed(const JsonNode* node)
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

UJsonValueImpl::UJsonValueImpl(UJsonDocumentImpl* document, JsonNode* node)
    : m_document(document), m_node(node)
{
}

UJsonDocument* UJsonValueImpl::getDocument() const { return m_document; }
UString UJsonValueImpl::toString() const { return printed(m_node); }

// --- objects ---

UJsonObjectImpl::UJsonObjectImpl(UJsonDocumentImpl* document, JsonNode* node)
    : m_document(document), m_node(node)
{
}

UClass* UJsonObjectImpl::getClass() const { return &g_jsonObjectImplClass; }
UJsonDocument* UJsonObjectImpl::getDocument() const { return m_document; }
UString UJsonObjectImpl::toString() const { return printed(m_node); }

UValue UJsonObjectImpl::get(const UString& name, const UValue& defaultValue) const
{
    JsonNode* member = findMember(m_node, name.c_str());
    if (!member || !m_document)
        return defaultValue;
    return m_document->valueOf(member);
}

std::vector<UString> UJsonObjectImpl::getMemberNames() const
{
    std::vector<UString> names;
    if (m_node) {
        for (JsonNode* child = m_node->child; child; child = child->next)
            names.emplace_back(child->name ? child->name : "");
    }
    return names;
}

bool UJsonObjectImpl::setAttribute(const UString& name, const UValue& value)
{
    if (!m_node || !m_document)
        return true;
    JsonNode* old = findMember(m_node, name.c_str());
    if (value.kind() == UValue::Null) {
        if (old) {
            m_document->forgetSubtree(old);
            JsonTree::unlink(m_node, old);
            JsonTree::release(old);
        }
        return true;
    }
    JsonNode* node = m_document->nodeFor(value, m_node);
    if (!node)
        return true;
    m_document->tree().setName(node, name.c_str());
    if (!old) {
        JsonTree::append(m_node, node);
        return true;
    }
    // The new node takes the old one's place under the name as now given.
    m_document->forgetSubtree(old);
    JsonTree::replace(m_node, old, node);
    JsonTree::release(old);
    return true;
}

// --- arrays ---

UJsonArrayImpl::UJsonArrayImpl(UJsonDocumentImpl* document, JsonNode* node)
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
    return JsonTree::size(m_node);
}

UValue UJsonArrayImpl::get(int index) const
{
    if (!m_node || !m_document || index < 0)
        return UValue();
    JsonNode* element = m_node->child;
    for (; element && index > 0; --index)
        element = element->next;
    return m_document->valueOf(element);
}

UJsonArray* UJsonArrayImpl::append(const UValue& value)
{
    if (m_node && m_document) {
        if (JsonNode* node = m_document->nodeFor(value, m_node))
            JsonTree::append(m_node, node);
    }
    return this;
}

UJsonArray* UJsonArrayImpl::appendStrings(const std::vector<UString>& values)
{
    if (m_node && m_document) {
        for (const UString& text : values)
            JsonTree::append(m_node, m_document->tree().makeString(text.c_str()));
    }
    return this;
}

UJsonArray* UJsonArrayImpl::appendNumbers(const std::vector<double>& values)
{
    if (m_node && m_document) {
        for (double number : values)
            JsonTree::append(m_node, m_document->tree().makeNumber(number));
    }
    return this;
}

UJsonArray* UJsonArrayImpl::appendItems(const std::vector<UJsonItem*>& items)
{
    if (m_node && m_document) {
        for (UJsonItem* item : items) {
            if (JsonNode* node = m_document->takeDetached(item, m_node))
                JsonTree::append(m_node, node);
        }
    }
    return this;
}
