#include "UXmlDocumentImpl.h"

#include "FilePlatform.h"

#include "UXmlNodeImpl.h"

#include <cstdio>
#include <cstring>
#include <string>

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
    m_error = UString();
    m_root = nullptr;
    m_items.clear();
    m_document.reset();
}

namespace {

// Character entities translated and whitespace kept: tinyxml2's defaults.
std::unique_ptr<tinyxml2::XMLDocument> newDocument()
{
    return std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
}

// A document that notices a closing tag at its top level. tinyxml2 ends the document
// there without an error and drops the rest of the text, so "</b>" alone would read
// as an empty document and "<a/></b><c/>" as "<a/>".
class CheckedDocument : public tinyxml2::XMLDocument {
public:
    CheckedDocument()
        : XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE)
    {
    }

    bool endedEarly() const { return m_endedEarly; }

protected:
    char* ParseDeep(char* p, tinyxml2::StrPair* parentEndTag, int* lineNumber) override
    {
        // At the top level the parser answers where it stopped only when a stray
        // closing tag stopped it; a document read to its end answers null.
        char* rest = XMLNode::ParseDeep(p, parentEndTag, lineNumber);
        if (rest)
            m_endedEarly = true;
        return rest;
    }

private:
    bool m_endedEarly = false;
};

// Why the bytes are not one well-formed document: a NUL byte, a parser error, a stray
// closing tag, text outside the root, or not exactly one root element. Empty when they
// are one.
std::string problemOf(const std::string& bytes, CheckedDocument& checked)
{
    if (bytes.empty())
        return "the text is empty";
    if (bytes.find('\0') != std::string::npos)
        return "the text holds a NUL byte";
    if (checked.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
        return checked.ErrorStr() ? checked.ErrorStr() : "the text is not XML";
    if (checked.endedEarly())
        return "a closing tag stands without its element";
    int elements = 0;
    for (const tinyxml2::XMLNode* node = checked.FirstChild(); node; node = node->NextSibling()) {
        elements += node->ToElement() ? 1 : 0;
        // Text beside the root belongs to no element: the printer would write it on a
        // line of its own, one more line at every save.
        if (node->ToText())
            return "text stands outside the root element";
    }
    if (elements == 0)
        return "there is no root element";
    if (elements > 1)
        return "there is more than one root element";
    return std::string();
}

// Reads the bytes as a document; false, with the reason, unless they are one
// well-formed document. A refused text leaves an empty document, so that no root is
// found in it.
bool readDocument(const std::string& bytes, std::unique_ptr<tinyxml2::XMLDocument>& document, UString& error)
{
    auto checked = std::make_unique<CheckedDocument>();
    const std::string problem = problemOf(bytes, *checked);
    if (!problem.empty())
        checked->Clear();
    error = UString(problem);
    document = std::move(checked);
    return problem.empty();
}

// Appends text with the markup characters as entities and CR as a character reference:
// the reader turns a raw CR into a line feed.
void appendEscaped(std::string& out, const char* text, bool inAttribute)
{
    for (const char* c = text; *c; ++c) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '"': out += inAttribute ? "&quot;" : "\""; break;
        case '\'': out += inAttribute ? "&apos;" : "'"; break;
        default: out += *c;
        }
    }
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// tinyxml2's indented printer, writing every text and attribute so that reading the
// file gives the same document back. The reader drops a text made of white space alone
// (it takes it for indentation) and turns CR into LF, so such texts are written with
// character references; an empty text is written as an empty CDATA section.
class FaithfulPrinter : public tinyxml2::XMLPrinter {
public:
    explicit FaithfulPrinter(FILE* file)
        : XMLPrinter(file, false)
    {
    }

    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) override
    {
        const tinyxml2::XMLElement* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
        OpenElement(element.Name(), CompactMode(parent ? *parent : element));
        std::string written;
        for (; attribute; attribute = attribute->Next()) {
            written = " ";
            written += attribute->Name();
            written += "=\"";
            appendEscaped(written, attribute->Value(), true);
            written += '"';
            Write(written.c_str(), written.size());
        }
        return true;
    }

    bool Visit(const tinyxml2::XMLText& text) override
    {
        const char* value = text.Value();
        if (!*value || (text.CData() && !std::strchr(value, '\r'))) {
            PushText(value, true);
            return true;
        }
        // An empty push closes the start tag and marks the element as holding text,
        // so that no indentation is added inside it.
        PushText("", false);
        std::string written;
        const char* c = value;
        while (*c && isWhiteSpace(*c))
            ++c;
        if (!*c) {
            written += "&#" + std::to_string(static_cast<int>(value[0])) + ";";
            ++value;
        }
        appendEscaped(written, value, false);
        Write(written.c_str(), written.size());
        return true;
    }
};

} // namespace

bool UXmlDocumentImpl::load(const UString& path)
{
    discard();
    // A file that is missing or cannot be read whole leaves no document, as before any load.
    std::string bytes;
    switch (FilePlatform::readWhole(path.str(), bytes)) {
    case FilePlatform::ReadResult::Read:
        return readDocument(bytes, m_document, m_error);
    case FilePlatform::ReadResult::Missing:
        m_error = UString("the file is missing");
        return false;
    case FilePlatform::ReadResult::Failed:
        break;
    }
    m_error = UString("the file cannot be read");
    return false;
}

bool UXmlDocumentImpl::save(const UString& path)
{
    if (!m_document)
        return false;
    // Printed whole first, then put in place of the old file in one step: a descriptor
    // is never left half written by a crash or a full disk.
    const std::string text = toString().str();
    return FilePlatform::replaceFile(path.c_str(), text.data(), text.size());
}

UString UXmlDocumentImpl::toString()
{
    if (!m_document)
        return UString();
    FaithfulPrinter printer(nullptr);
    m_document->Print(&printer);
    const size_t size = printer.CStrSize() > 0 ? static_cast<size_t>(printer.CStrSize() - 1) : 0;
    return UString(std::string(printer.CStr(), size));
}

bool UXmlDocumentImpl::parse(const UString& text)
{
    discard();
    return readDocument(text.str(), m_document, m_error);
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
    const std::string name = rootName.empty() ? std::string("ROOT") : rootName.str();
    // A root that is no XML name would make a file that never loads again.
    if (!create || !UXmlNodeImpl::isName(name))
        return nullptr;
    discard();
    m_document = newDocument();
    m_document->InsertEndChild(m_document->NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    tinyxml2::XMLElement* root = m_document->NewElement(name.c_str());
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
