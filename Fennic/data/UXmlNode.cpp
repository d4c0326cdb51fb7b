/*
 * Reads and writes a descendant's text by path; writing makes the elements that are missing,
 * reading makes none.
 */
#include "UXmlNode.h"

UXmlNode* UXmlNode::setChildText(const UString& path, const UValue& value)
{
    if (UXmlNode* child = getChild(path, true))
        child->setText(value);
    return this;
}

UValue UXmlNode::getChildText(const UString& path, const UValue& defaultValue)
{
    if (UXmlNode* child = getChild(path, false))
        return child->getText(UValue());
    return defaultValue;
}
