/*
 * Wraps single tinyxml2 elements as nodes that read and change the document in place. A node holds
 * only pointers to its document and element, so every element handed out goes through the
 * document's itemFor, and a removal has the document forget the affected nodes first. Paths are
 * cut by splitPath and walked level by level with firstChild and nextSibling. Setters answer the
 * node itself, so calls can be chained.
 */
#include "UXmlNodeImpl.h"

#include "UXmlDocumentImpl.h"

#include <string>

namespace {

// Empty steps are kept: a//b gives a, an empty step and b, and an empty path gives one empty step.
// The result therefore holds at least one step, which addChild relies on when it takes the last.
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> steps;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        steps.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return steps;
}

tinyxml2::XMLElement* firstChild(tinyxml2::XMLElement* parent, const std::string& step)
{
    return step == "*" ? parent->FirstChildElement() : parent->FirstChildElement(step.c_str());
}

tinyxml2::XMLElement* nextSibling(tinyxml2::XMLElement* element, const std::string& step)
{
    return step == "*" ? element->NextSiblingElement() : element->NextSiblingElement(step.c_str());
}

} // namespace

bool UXmlNodeImpl::isName(const std::string& name)
{
    if (name.empty() || !tinyxml2::XMLUtil::IsNameStartChar(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!tinyxml2::XMLUtil::IsNameChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

UXmlNodeImpl::UXmlNodeImpl(UXmlDocumentImpl* document, tinyxml2::XMLElement* element)
    : m_document(document)
    , m_element(element)
{
}

UString UXmlNodeImpl::getName()
{
    if (!m_element || !m_element->Name())
        return UString();
    return UString(m_element->Name());
}

UXmlDocument* UXmlNodeImpl::getDocument()
{
    return m_document;
}

UXmlNode* UXmlNodeImpl::addChild(const UString& path)
{
    if (!m_element)
        return nullptr;
    tinyxml2::XMLDocument* document = m_element->GetDocument();
    const std::vector<std::string> steps = splitPath(path.str());
    // Every element this call would make must have a name that reads back; checked
    // before anything changes. A "*" step only ever finds an element.
    tinyxml2::XMLElement* existing = m_element;
    // From the first step without an element on, existing stays null and each further step must be
    // a name. The last step is not looked up, since a new element is made there: with one b
    // already under a, the path a/b adds a second b, and a path ending in * is refused.
    for (size_t i = 0; i < steps.size(); ++i) {
        tinyxml2::XMLElement* next = existing && i + 1 < steps.size() ? firstChild(existing, steps[i]) : nullptr;
        if (!next && !isName(steps[i]))
            return nullptr;
        existing = next;
    }
    tinyxml2::XMLElement* current = m_element;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        tinyxml2::XMLElement* next = firstChild(current, steps[i]);
        if (!next)
            next = document->NewElement(steps[i].c_str());
        // An element that already existed moves behind its siblings.
        current->InsertEndChild(next);
        current = next;
    }
    tinyxml2::XMLElement* made = document->NewElement(steps.back().c_str());
    current->InsertEndChild(made);
    return m_document->itemFor(made);
}

void UXmlNodeImpl::remove()
{
    // Copied out of the member, because the deletion below still needs the element when this
    // object is gone.
    tinyxml2::XMLElement* element = m_element;
    if (!element)
        return;
    tinyxml2::XMLNode* parent = element->Parent();
    if (!parent)
        return;
    // This object is one of the forgotten items: nothing of it may be touched afterwards.
    m_document->forgetSubtree(element);
    parent->DeleteChild(element);
}

UXmlNode* UXmlNodeImpl::getChild(const UString& path, bool create)
{
    if (!m_element)
        return nullptr;
    const std::string text = path.c_str();
    // A single step is looked up directly, without making nodes for all the other matches as
    // getChildren would.
    if (text.find('/') == std::string::npos) {
        if (tinyxml2::XMLElement* found = firstChild(m_element, text))
            return m_document->itemFor(found);
        return create ? addChild(path) : nullptr;
    }
    // A list that is not null holds at least one node, so front() is valid.
    if (uptr<std::vector<UXmlNode*>> list = getChildren(path))
        return list->front();
    return create ? addChild(path) : nullptr;
}

uptr<std::vector<UXmlNode*>> UXmlNodeImpl::getChildren(const UString& path)
{
    if (!m_element)
        return nullptr;
    std::string text = path.c_str();
    if (text.empty() || text.back() == '/')
        text += "*";
    // One step, the common case: the children themselves.
    if (text.find('/') == std::string::npos) {
        auto list = uptr<std::vector<UXmlNode*>>(new std::vector<UXmlNode*>());
        for (tinyxml2::XMLElement* child = firstChild(m_element, text); child; child = nextSibling(child, text))
            list->push_back(m_document->itemFor(child));
        if (list->empty())
            return nullptr;
        return list;
    }
    // Holds the elements matched so far, one level of the path at a time. For a/b it goes from
    // this element to all its a children, then to the b children of each of them, in document
    // order. Nodes are made only for the last level.
    std::vector<tinyxml2::XMLElement*> current{m_element};
    for (const std::string& step : splitPath(text)) {
        std::vector<tinyxml2::XMLElement*> next;
        for (tinyxml2::XMLElement* parent : current)
            for (tinyxml2::XMLElement* child = firstChild(parent, step); child;
                 child = nextSibling(child, step))
                next.push_back(child);
        current.swap(next);
        if (current.empty())
            return nullptr;
    }
    auto list = uptr<std::vector<UXmlNode*>>(new std::vector<UXmlNode*>());
    list->reserve(current.size());
    for (tinyxml2::XMLElement* element : current)
        list->push_back(m_document->itemFor(element));
    return list;
}

UXmlNode* UXmlNodeImpl::setAttribute(const UString& name, const UValue& value)
{
    if (!m_element)
        return this;
    // A null value or an empty string removes the attribute, and that needs no valid name. Other
    // text under an invalid name changes nothing, and the answer does not show it.
    UValue copy(value);
    const UString text = copy.toString();
    if (copy.kind() == UValue::Null || (copy.kind() == UValue::String && text.length() == 0))
        m_element->DeleteAttribute(name.c_str());
    else if (isName(name.str()))
        m_element->SetAttribute(name.c_str(), text.c_str());
    return this;
}

UValue UXmlNodeImpl::getAttribute(const UString& name, const UValue& defaultValue)
{
    const char* found = m_element ? m_element->Attribute(name.c_str()) : nullptr;
    if (!found)
        return defaultValue;
    return UValue(found);
}

bool UXmlNodeImpl::hasAttribute(const UString& name)
{
    return m_element && m_element->Attribute(name.c_str()) != nullptr;
}

void UXmlNodeImpl::forEachAttribute(const std::function<void(const UString& name, UString& text)>& function)
{
    if (!m_element)
        return;
    for (const tinyxml2::XMLAttribute* attribute = m_element->FirstAttribute(); attribute;
         attribute = attribute->Next()) {
        const UString name(attribute->Name());
        UString text(attribute->Value());
        function(name, text);
    }
}

UXmlNode* UXmlNodeImpl::setText(const UValue& value)
{
    if (!m_element)
        return this;
    UValue copy(value);
    // Only a text that is the first child is replaced; otherwise tinyxml2 puts a new one in front,
    // so child elements stay.
    m_element->SetText(copy.toString().c_str());
    return this;
}

UValue UXmlNodeImpl::getText(const UValue& defaultValue)
{
    // Looks where SetText writes: text that follows a child element or a comment is not found, and
    // the default is answered.
    tinyxml2::XMLNode* first = m_element ? m_element->FirstChild() : nullptr;
    if (first && first->ToText())
        return UValue(first->Value());
    return defaultValue;
}
