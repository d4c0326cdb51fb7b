#include "UXmlDocumentImpl.h"

#include "UXmlNodeImpl.h"

#include <cstdio>
#include <cstring>

uptr<UXmlDocument> UXmlDocument::create()
{
    return uptr<UXmlDocument>(new UXmlDocumentImpl());
}

UXmlDocumentImpl::UXmlDocumentImpl() = default;

UXmlDocumentImpl::~UXmlDocumentImpl()
{
    discard();
}

void UXmlDocumentImpl::discard()
{
    m_root = nullptr;
    m_items.clear();
    m_document.reset();
}

// Character entities translated and whitespace kept: tinyxml2's defaults.
static std::unique_ptr<tinyxml2::XMLDocument> newDocument()
{
    return std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
}

bool UXmlDocumentImpl::load(const UString& path)
{
    discard();
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        return false;
    m_document = newDocument();
    const tinyxml2::XMLError result = m_document->LoadFile(file);
    fclose(file);
    return result == tinyxml2::XML_SUCCESS;
}

bool UXmlDocumentImpl::save(const UString& path)
{
    if (!m_document)
        return false;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const tinyxml2::XMLError result = m_document->SaveFile(file, false);
    // A failed close means the bytes did not all reach the file.
    const bool closed = fclose(file) == 0;
    return result == tinyxml2::XML_SUCCESS && closed;
}

bool UXmlDocumentImpl::parse(const UString& text)
{
    discard();
    m_document = newDocument();
    const char* bytes = text.c_str();
    const size_t size = strlen(bytes);
    if (size == 0)
        return false;
    return m_document->Parse(bytes, size) == tinyxml2::XML_SUCCESS;
}

UXmlNode* UXmlDocumentImpl::getRoot(bool create, const UString& rootName)
{
    if (m_root)
        return m_root;
    if (m_document) {
        for (tinyxml2::XMLNode* node = m_document->FirstChild(); node; node = node->NextSibling()) {
            if (tinyxml2::XMLElement* element = node->ToElement()) {
                m_root = itemFor(element);
                return m_root;
            }
        }
    }
    if (!create)
        return nullptr;
    discard();
    m_document = newDocument();
    m_document->InsertEndChild(m_document->NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    const char* name = rootName.c_str();
    tinyxml2::XMLElement* root = m_document->NewElement(*name ? name : "ROOT");
    m_document->InsertEndChild(root);
    m_document->SetBOM(true);
    m_root = itemFor(root);
    return m_root;
}

UXmlNodeImpl* UXmlDocumentImpl::itemFor(tinyxml2::XMLElement* element)
{
    auto found = m_items.find(element);
    if (found != m_items.end())
        return found->second.get();
    auto item = std::make_unique<UXmlNodeImpl>(this, element);
    UXmlNodeImpl* raw = item.get();
    m_items.emplace(element, std::move(item));
    return raw;
}

void UXmlDocumentImpl::forgetSubtree(tinyxml2::XMLElement* element)
{
    for (tinyxml2::XMLElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement())
        forgetSubtree(child);
    auto found = m_items.find(element);
    if (found == m_items.end())
        return;
    if (m_root == found->second.get())
        m_root = nullptr;
    m_items.erase(found);
}
