/*
 * Holds the parts of the client that need no transport: the property setters and the building of
 * request bodies. A setter stores a changed value first and then raises its property event, so a
 * handler that asks the client sees the new value; setting an equal value raises nothing.
 * buildBody depends on the content type stored by setContentType, so the type has to be set before
 * the body is built.
 */
#include "UHttpClient.h"

#include "UJsonDocument.h"

UHttpClient::UHttpClient() = default;

bool UHttpClient::setUrl(const UString& url)
{
    if (url != m_url) {
        m_url = url;
        onPropertyEvent("Url");
    }
    return true;
}

bool UHttpClient::setUserAgent(const UString& agent)
{
    if (agent != m_userAgent) {
        m_userAgent = agent;
        onPropertyEvent("UserAgent");
    }
    return true;
}

bool UHttpClient::setCertPath(const UString& path)
{
    if (path != m_certPath) {
        m_certPath = path;
        onPropertyEvent("CertPath");
    }
    return true;
}

bool UHttpClient::setConnectTimeout(int32_t ms)
{
    if (ms != m_connectTimeout) {
        m_connectTimeout = ms;
        onPropertyEvent("ConnectTimeout");
    }
    return true;
}

bool UHttpClient::setReceiveTimeout(int32_t ms)
{
    if (ms != m_receiveTimeout) {
        m_receiveTimeout = ms;
        onPropertyEvent("ReceiveTimeout");
    }
    return true;
}

bool UHttpClient::setDebugInfo(bool on)
{
    if (on != m_debugInfo) {
        m_debugInfo = on;
        onPropertyEvent("DebugInfo");
    }
    return true;
}

void UHttpClient::setContentType(const UString& type)
{
    m_contentType = type;
    addHeader("Content-Type", type);
}

UString UHttpClient::formEncode(const UString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: c >> 4 of a negative char would index outside the table. Each
    // UTF-8 byte is encoded alone, so C3 A9 becomes "%C3%A9".
    for (const unsigned char c : text.str()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return UString(std::move(out));
}

UString UHttpClient::buildBody(const Params& params) const
{
    if (params.empty())
        return UString();
    if (m_contentType.str() == "application/json;charset=UTF-8") {
        uptr<UJsonDocument> document = UJsonDocument::create();
        UJsonObject* root = document->getRootObject(true);
        for (const auto& [key, value] : params)
            root->setAttribute(key, UValue(value));
        return root->toString();
    }
    UString body;
    // Pairs follow the map's order. Encoding comes before joining, so only separators appear as
    // '&' and '=': "a" with "1 2" and "b" with "x&y" give "a=1+2&b=x%26y".
    for (const auto& [key, value] : params) {
        if (!body.empty())
            body.append("&");
        body.append(formEncode(key)).append("=").append(formEncode(value));
    }
    return body;
}

int UHttpClient::getNoHeaders()
{
    static const Params none;
    return get(none);
}
