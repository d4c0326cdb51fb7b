#pragma once

#include "UObject.h"
#include "UString.h"
#include "UValue.h"

#include <functional>
#include <vector>

class UXmlDocument;

// One element of an XML document. Child paths are element names separated by '/', relative
// to this node; the step "*" matches any name. The document owns every node. Elements and
// attributes are only made with XML names (never empty), so that what is saved loads again:
// addChild and getChild with create answer null for a path that would make another, and
// setAttribute sets nothing under such a name.
class UXmlNode {
public:
    virtual ~UXmlNode() = default;

    virtual UString getName() = 0;
    virtual UXmlDocument* getDocument() = 0;
    virtual UXmlNode* addChild(const UString& path) = 0;
    // Unlinks and deletes the element with its subtree; its nodes are invalid afterwards.
    virtual void remove() = 0;
    virtual UXmlNode* getChild(const UString& path, bool create = false) = 0;
    // The list is the caller's, the nodes in it the document's; null when nothing matches.
    virtual uptr<std::vector<UXmlNode*>> getChildren(const UString& path) = 0;
    virtual UXmlNode* setAttribute(const UString& name, const UValue& value) = 0;
    virtual UValue getAttribute(const UString& name, const UValue& defaultValue = UValue()) = 0;
    virtual bool hasAttribute(const UString& name) = 0;
    // Calls the function with every attribute's name and text, in document order: one
    // pass for a reader that wants many of them. The function may take the text over.
    virtual void forEachAttribute(const std::function<void(const UString& name, UString& text)>& function) = 0;
    virtual UXmlNode* setText(const UValue& value) = 0;
    virtual UValue getText(const UValue& defaultValue = UValue()) = 0;
    virtual UXmlNode* setChildText(const UString& path, const UValue& value);
    virtual UValue getChildText(const UString& path, const UValue& defaultValue = UValue());
};
