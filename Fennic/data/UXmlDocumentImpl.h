#pragma once

#include "UXmlDocument.h"

#include <memory>
#include <tinyxml2.h>
#include <unordered_map>

class UXmlNodeImpl;

class UXmlDocumentImpl : public UXmlDocument {
public:
    UXmlDocumentImpl();
    ~UXmlDocumentImpl() override;

    bool load(const UString& path) override;
    bool save(const UString& path) override;
    bool parse(const UString& text) override;
    UString toString() override;
    UXmlNode* getRoot(bool create = false, const UString& rootName = UString()) override;
    UString getErrorText() const override { return m_error; }

    // The one node of an element, made on first request.
    UXmlNodeImpl* itemFor(tinyxml2::XMLElement* element);
    // Drops the nodes of an element and its descendants before the element is deleted.
    void forgetSubtree(tinyxml2::XMLElement* element);

private:
    void discard();

    std::unique_ptr<tinyxml2::XMLDocument> m_document;
    UXmlNodeImpl* m_root = nullptr;
    UString m_error;
    std::unordered_map<tinyxml2::XMLElement*, std::unique_ptr<UXmlNodeImpl>> m_items;
};
