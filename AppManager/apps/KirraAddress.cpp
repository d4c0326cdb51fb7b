// A Kirra app made from the address of a Kirra application server: the server's login
// page names the login jar, the product version and the Java runtime the client
// needs, and the descriptor template is filled with them.
#include "KirraApp.h"

#include "AppContext.h"
#include "DescriptorTemplate.h"
#include "JreInstaller.h"
#include "MPUtil.h"
#include "OSInfoImpl.h"
#include "UHttpClient.h"
#include "UUrl.h"
#include "Util.h"

namespace {

const char kTemplateName[] = "misc/plinth_app_template.esc";

// A host name or address as a server can have: the host also goes into the client's
// JVM options, where a blank or a quote would start another option.
bool isPlainHost(const UString& host)
{
    if (host.isEmpty())
        return false;
    // A colon is not in the set, so an IPv6 literal is refused, and so is a name with letters
    // outside ASCII.
    for (char c : host.str()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

// The body of a GET (or, with a form, a POST) of the address; false when either fails.
bool fetchPage(const UString& address, const UHttpClient::Params* form, UString& body)
{
    uptr<UHttpClient> client = UHttpClient::create();
    client->setUrl(address);
    const int sent = form ? client->post(client->buildBody(*form)) : client->getNoHeaders();
    return sent == 0 && client->getBodyText(body) == 0;
}

} // namespace

// family5 is written only to clear it, so the caller sets it to true first. The older class is
// looked for first: a page naming both classes leaves family5 as it was.
bool isKirraLoginPage(const UString& page, bool& family5)
{
    if (page.indexOf(UString("kirra.ui.sm.login.AppletContainer.class")) >= 0)
        return true;
    if (page.indexOf(UString("kirra.sfbase.applet.KirraApplet.class")) >= 0) {
        family5 = false;
        return true;
    }
    return false;
}

// Looks for the first folder and prefix, then for the next ".jar"; the text between them is the
// version. When false is returned, info is untouched, so the caller can try another folder with
// the same record.
bool findLoginJar(const UString& page, const UString& folder, const UString& prefix, bool family5,
                  LoginJarInfo& info)
{
    const std::string text = page.str();
    const std::string key = (folder + prefix).str();
    const size_t start = text.find(key);
    if (start == std::string::npos)
        return false;
    const size_t versionAt = start + key.size();
    const size_t end = text.find(".jar", versionAt);
    if (end == std::string::npos)
        return false;
    info.loginJar = UString(text.substr(start, end + 4 - start));
    // A jar without a number tells no more than its family. This way out leaves the runtime fields
    // as the caller passed them.
    if (end == versionAt) {
        info.productVersion = family5 ? "5.x" : "6.x";
        return true;
    }

    // Cleared first, so that no installer or version from an earlier use of the record remains
    // when the page names none.
    info.jreInstaller = UString();
    info.jreVersion = UString();
    findJreInstaller(page, info.jreInstaller, info.jreVersion);
    const std::string digits = text.substr(versionAt, end - versionAt);
    if (family5) {
        // 57 gives 5.7, 50 gives 5.0, 5011 gives 5.11.
        const size_t from = digits.size() > 2 && digits[1] == '0' ? 2 : 1;
        info.productVersion = UString("5." + (from < digits.size() ? digits.substr(from) : std::string()));
    } else if (digits[0] == '5') {
        // On a page of the newer family any number beginning with 5 means 6.0. Of the others, "6"
        // gives "6.x", "65" gives "6.5" and "633" gives "6.33".
        info.productVersion = "6.0";
    } else if (digits.size() < 2) {
        info.productVersion = UString(digits + ".x");
    } else {
        info.productVersion = UString(digits.substr(0, 1) + "." + digits.substr(1));
    }
    return true;
}

// Fetches the login page, finds the jar in it, settles product version and runtime, and fills the
// template last. The descriptor is assigned only at the end, so a false return leaves the caller's
// text alone.
bool KirraApp::createFromAddress(const UString& address, UString& descriptor)
{
    if (!Util::isUrl(address))
        return false;
    UString host, path;
    int port = 0;
    bool https = false;
    if (!Util::parseUrl(address, host, path, port, https) || !isPlainHost(host))
        return false;

    const UString probe = address + (address.endsWith("/") ? "login.jsp" : "/login.jsp");
    bool family5 = true;
    UString page;
    if (!fetchPage(probe, nullptr, page) || !isKirraLoginPage(page, family5)) {
        // Some servers hand the login page only to the form the applet host posts.
        const UHttpClient::Params form = {{"height", "100"}, {"remote_url", probe}, {"width", "100"}};
        family5 = true;
        if (!fetchPage(probe, &form, page) || !isKirraLoginPage(page, family5))
            return false;
    }

    LoginJarInfo info;
    const struct {
        const char* folder;
        const char* prefix;
    } tries[] = {
        {"Client/appletjar/", "Kirra_Login_v"},
        {"Client/appletjar/", "Plinth_Login_v"},
        {"Client/", "Kirra_Login_v"},
        {"Client/", "Plinth_Login_v"},
    };
    // The index is kept because the correction below applies to the plain "Client/" folder,
    // entries 2 and 3. A change to the table's order or length has to be carried into that test
    // and the loop's bound.
    int foundAt = -1;
    for (int i = 0; i < 4 && foundAt < 0; ++i)
        if (findLoginJar(page, UString(tries[i].folder), UString(tries[i].prefix), family5, info))
            foundAt = i;
    if (foundAt < 0)
        return false;
    // "6.x" leaves the minor version open, and the runtime the page asks for narrows it. A jar
    // without a number has no runtime version here and stays "6.x".
    if (foundAt >= 2 && info.productVersion == "6.x") {
        if (info.jreVersion == "1.6.0_31")
            info.productVersion = "6.1";
        else if (info.jreVersion == "1.7.0_25")
            info.productVersion = "6.3";
    }

    const UString id = "UG_" + Util::nameHashText(probe.trim(" /"));
    const UString netenv = MPUtil::isIntranetHost(UUrl(address).host) ? UString() : UString("netenv=\"1\"");

    // The runtime: version texts compare byte by byte, so "5.x" and "6.x" count as
    // above "5.7", and "6.x" as not below "6.3".
    UString share("true");
    UString jreUrl, jreVersion;
    AppContext* context = AppContext::getInstance(true);
    const UValue autoSetting = context->getSetting(UString("AutoJRE"));
    // A setting that was never made counts as on.
    const bool autoJre = autoSetting.kind() == UValue::Null ? true : autoSetting.toBool();
    const bool want64 = osInfo && osInfo->is64Bit() && autoJre;
    const UString& product = info.productVersion;
    const bool below57 = product < "5.7";
    // From 5.7 on, the runtime version named by the page is asked for. Below that, for instance at
    // 5.0, the page's wish is passed over for a 32-bit 1.5.
    if (!info.jreInstaller.isEmpty() && !info.jreVersion.isEmpty() && !below57)
        JavaApp::getJreDownload(info.jreVersion, want64, jreUrl, jreVersion);
    else if (below57)
        JavaApp::getJreDownload(UString("1.5"), false, jreUrl, jreVersion);
    // No download so far, so the product version picks one: "6.5" takes 1.7, "6.1" and "5.x" take
    // 1.6, and "5.7" takes 1.5.
    if (jreUrl.isEmpty()) {
        if (product.compare(UString("5.7")) > 0) {
            const bool java7 = !family5 && !(product < "6.3");
            JavaApp::getJreDownload(UString(java7 ? "1.7" : "1.6"), want64, jreUrl, jreVersion);
        } else {
            JavaApp::getJreDownload(UString("1.5"), want64, jreUrl, jreVersion);
        }
    }
    // The address is probed only when the page has an installer to fall back on; otherwise jreUrl
    // stays as it is, even if empty. Sharing is turned off when that installer comes without a
    // version.
    if (!info.jreInstaller.isEmpty() && !Util::remoteFileExists(jreUrl)) {
        jreUrl = info.jreInstaller;
        jreVersion = info.jreVersion;
        if (jreVersion.isEmpty())
            share = "false";
    }

    UString text = readDescriptorTemplate(kTemplateName);
    if (text.isEmpty())
        return false;
    // Texts taken from the address or the page are escaped, since they land in XML. netenv is a
    // whole attribute with its own quotes and must go in unescaped.
    const std::vector<std::pair<UString, UString>> values = {
        {"{id}", id},
        {"{protocol}", UString(https ? "https" : "http")},
        {"{host}", Util::escapeXml(host)},
        {"{port}", UString::format("%d", port)},
        {"{netenv}", netenv},
        {"{jre_url}", Util::escapeXml(jreUrl)},
        {"{jre_version}", Util::escapeXml(jreVersion)},
        {"{jre_share}", share},
        {"{kirra_login_url}", Util::escapeXml(info.loginJar)},
        {"{version}", Util::escapeXml(info.productVersion)},
        {"{icon_url}", UString()},
    };
    descriptor = fillDescriptorTemplate(text, values);
    return true;
}
