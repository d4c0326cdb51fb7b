/*
 * Parses one reply into a document and reads its members through a single root pointer. The
 * envelope readers go through member() or textOf(), which test that pointer, so before a parse or
 * after a failed one they give defaults instead of crashing. A default can therefore also mean a
 * failed parse; only the result of parse() tells them apart.
 */
#include "ServiceAnswer.h"

#include "UtilFile.h"

ServiceAnswer::ServiceAnswer() = default;
ServiceAnswer::~ServiceAnswer() = default;

int ServiceAnswer::parse(const UString& text)
{
    // Cleared first because the root points into the document replaced below; items handed out
    // from an earlier parse die with it.
    m_root = nullptr;
    m_text = UString();
    m_document = UJsonDocument::create();
    if (!m_document->parse(text))
        return NotJson;
    m_root = m_document->getRootObject(false);
    // Kept to be written as it came: a long list printed again costs more
    // than its parse.
    if (m_root)
        m_text = text;
    return m_root ? Ok : NoRootObject;
}

bool ServiceAnswer::save(const UString& path) const
{
    return m_root && Util::writeFile(m_text, path);
}

UValue ServiceAnswer::member(const char* name) const
{
    return m_root ? m_root->get(UString(name), UValue()) : UValue();
}

UString ServiceAnswer::textOf(const UValue& value)
{
    if (value.kind() == UValue::Pointer || value.kind() == UValue::Null)
        return UString();
    return value.toString();
}

UString ServiceAnswer::textOf(UJsonObject* object, const char* name)
{
    return object ? textOf(object->get(UString(name))) : UString();
}

bool ServiceAnswer::flag() const
{
    return member("flag").toBool();
}

int32_t ServiceAnswer::errCode() const
{
    return member("errCode").toInt();
}

UString ServiceAnswer::errMsg() const
{
    return text("errMsg");
}

UValue ServiceAnswer::extinfo() const
{
    return member("extinfo");
}

UString ServiceAnswer::extinfoText() const
{
    return textOf(extinfo());
}

int32_t ServiceAnswer::extinfoInt() const
{
    return extinfo().toInt();
}

UJsonObject* ServiceAnswer::extinfoObject() const
{
    return UJsonItem::asObject(extinfo());
}

UJsonArray* ServiceAnswer::extinfoArray() const
{
    return UJsonItem::asArray(extinfo());
}

UString ServiceAnswer::text(const char* name) const
{
    return textOf(m_root, name);
}

int32_t ServiceAnswer::integer(const char* name, int32_t fallback) const
{
    // Only a Null value takes the fallback: with fallback 5, a member holding 0 still gives 0.
    const UValue value = member(name);
    return value.kind() == UValue::Null ? fallback : value.toInt();
}
