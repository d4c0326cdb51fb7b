// The program's own releases: the service's release manifest ("update.xml"), the
// release of it that fits this system, and whether that release is newer than the
// running program.
#include "AppManager.h"

#include "AppContext.h"
#include "Log.h"
#include "MPTool.h"
#include "OSInfoImpl.h"
#include "ServerInvoker.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

#include <string>

namespace {

// The system the service is asked about: releases are published per system family.
const char kSystemType[] = "linux";

// The manifest's address below a base address. The backup's request leaves out the
// system's version and width, as the service has always been asked there.
UString manifestAddress(const UString& base, const UString& prefer, const UString& sessionId, bool withSystem)
{
    UString address = base + "/update.xml?type=" + kSystemType + "&prefer=" + Util::urlEncode(prefer)
                      + "&sessionid=" + Util::urlEncode(sessionId);
    if (withSystem)
        address += "&osver=" + Util::urlEncode(osInfo->version) + "&osbit=" + Util::urlEncode(osInfo->arch);
    return address;
}

UString childText(UXmlNode* node, const char* name)
{
    return node->getChildText(UString(name)).toString();
}

// The release of one "release" element, read from an empty record.
std::shared_ptr<ClientRelease> readRelease(UXmlNode* node)
{
    auto release = std::make_shared<ClientRelease>();
    release->version = childText(node, "version");
    if (UXmlNode* resource = node->getChild(UString("resource"))) {
        const UValue href = resource->getAttribute(UString("href"));
        if (href.toBool())
            release->href = href.toString();
    }
    release->description = childText(node, "description");
    release->feature = ClientRelease::convertLineBreaks(childText(node, "feature"));
    release->enDescription = childText(node, "enDescription");
    release->enFeature = ClientRelease::convertLineBreaks(childText(node, "enFeature"));
    return release;
}

// The last "release" child of the manifest's root that fits this system; null when
// none does or the text is no XML.
std::shared_ptr<ClientRelease> fittingRelease(const UString& text)
{
    uptr<UXmlDocument> document = UXmlDocument::create();
    UXmlNode* root = document->parse(text) ? document->getRoot() : nullptr;
    if (!root) {
        ULOG_ERROR("The release manifest is no XML document");
        return nullptr;
    }
    uptr<std::vector<UXmlNode*>> releases = root->getChildren(UString("release"));
    if (!releases)
        return nullptr;
    std::shared_ptr<ClientRelease> found;
    for (UXmlNode* node : *releases) {
        OSPattern pattern;
        pattern.family = node->getAttribute(UString("family")).toString();
        if (pattern.family.isEmpty())
            pattern.family = node->getAttribute(UString("familly")).toString();
        pattern.name = node->getAttribute(UString("os")).toString();
        pattern.arch = node->getAttribute(UString("arch")).toString();
        pattern.version = node->getAttribute(UString("osVersion")).toString();
        if (osInfo->matchOS(pattern))
            found = readRelease(node);
    }
    // The version names the folder the download goes to, and that folder is deleted
    // with its tree: a version that could name another folder gives no release.
    if (found && !found->version.isEmpty() && !ClientRelease::isPlainVersion(found->version)) {
        ULOG_ERROR("The release manifest names the version \"%s\", which is no plain version",
                   found->version.c_str());
        return nullptr;
    }
    return found;
}

} // namespace

bool ClientRelease::isPlainVersion(const UString& version)
{
    const std::string& text = version.str();
    if (text.empty() || text == "." || text == "..")
        return false;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                           || c == '-' || c == '+' || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

UString ClientRelease::convertLineBreaks(const UString& text)
{
    std::string converted = text.str();
    const auto replaceAll = [&converted](const std::string& from, const std::string& to) {
        for (size_t at = converted.find(from); at != std::string::npos; at = converted.find(from, at + to.size()))
            converted.replace(at, from.size(), to);
    };
    replaceAll(" \\n", "  \n");
    replaceAll("\\n", "\n");
    return UString(std::move(converted));
}

std::shared_ptr<ClientRelease> AppManager::getLatestRelease(bool refresh)
{
    if (refresh) {
        dropLatestRelease();
    } else {
        std::lock_guard lock(releaseMutex);
        if (latestRelease)
            return latestRelease;
    }
    ServerInvoker* invoker = ServerInvoker::getInstance();
    const UString prefer = AppContext::getInstance(true)->getSetting(UString("JoinUEIP")).toString();
    const UString sessionId = invoker->getSessionId();
    UString text = Util::readFile(manifestAddress(invoker->getCloudUrl(), prefer, sessionId, true), -1);
    if (text.isEmpty()) {
        const UString backup = invoker->getCloudBackupUrl();
        text = Util::readFile(manifestAddress(backup, prefer, sessionId, false), -1);
        if (text.isEmpty())
            return nullptr;
        invoker->changeCloudServer(backup);
    }
    std::shared_ptr<ClientRelease> release = fittingRelease(text);
    if (release) {
        std::lock_guard lock(releaseMutex);
        latestRelease = release;
    }
    return release;
}

void AppManager::dropLatestRelease()
{
    std::lock_guard lock(releaseMutex);
    latestRelease.reset();
}

bool AppManager::checkClientUpdate(UString& latestVer, UString& downloadUrl)
{
    const std::shared_ptr<ClientRelease> release = getLatestRelease(true);
    if (!release)
        return false;
    if (!Util::isNewerVersion(release->version, MPTool::instance()->getProductVersion()))
        return false;
    latestVer = release->version;
    downloadUrl = release->href;
    return true;
}
