#pragma once

#include "UXmlNode.h"

#include <string>
#include <tinyxml2.h>

class UXmlDocumentImpl;

class UXmlNodeImpl : public UXmlNode {
public:
    UXmlNodeImpl(UXmlDocumentImpl* document, tinyxml2::XMLElement* element);
    ~UXmlNodeImpl() override = default;

    UString getName() override;
    UXmlDocument* getDocument() override;
    UXmlNode* addChild(const UString& path) override;
    void remove() override;
    UXmlNode* getChild(const UString& path, bool create = false) override;
    uptr<std::vector<UXmlNode*>> getChildren(const UString& path) override;
    UXmlNode* setAttribute(const UString& name, const UValue& value) override;
    UValue getAttribute(const UString& name, const UValue& defaultValue = UValue()) override;
    bool hasAttribute(const UString& name) override;
    void forEachAttribute(const std::function<void(const UString& name, UString& text)>& function) override;
    UXmlNode* setText(const UValue& value) override;
    UValue getText(const UValue& defaultValue = UValue()) override;

    // True when the text is an XML name as the reader takes one: a letter, '_', ':' or
    // any byte of a multi-byte character first, then also digits, '.' and '-'.
    static bool isName(const std::string& name);

private:
    UXmlDocumentImpl* m_document;
    tinyxml2::XMLElement* m_element;
};
