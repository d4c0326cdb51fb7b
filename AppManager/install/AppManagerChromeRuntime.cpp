// The browser runtime manifest of the service: which Chrome runtime is current and
// where its archive lies.
#include "AppManager.h"

#include "DownloadItem.h"
#include "Log.h"
#include "OSInfoImpl.h"
#include "ServerInvoker.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

namespace {

// The archives of this system's runtime builds.
const char kArchive64[] = "/fileget/commonresource/chrome/chrome-linux64.zip";
const char kArchive32[] = "/fileget/commonresource/chrome/chrome-linux32.zip";

bool isWide()
{
    return osInfo && osInfo->is64Bit();
}

// The service's second built-in host serves the runtime the service does not name.
void useFallback(UString& version, UString& address)
{
    version = "51";
    address = UString(ServerInvoker::kSecondCloudUrl) + (isWide() ? kArchive64 : kArchive32);
}

} // namespace

bool AppManager::getChromeRuntimeInfo(UString& version, UString& address)
{
    const bool xp = osInfo && osInfo->isWindowsXpFamily();
    const UString manifest = ServerInvoker::getInstance()->getCloudUrl()
        + (xp ? "/fileget/commonresource/chrome/chrome-xp.xml" : "/fileget/commonresource/chrome/chrome.xml");
    const UString text = Util::readFile(manifest);
    if (text.isEmpty()) {
        useFallback(version, address);
        return false;
    }
    uptr<UXmlDocument> document = UXmlDocument::create();
    UXmlNode* root = document->parse(text) ? document->getRoot(false) : nullptr;
    UXmlNode* chrome = root ? root->getChild(UString("chrome"), false) : nullptr;
    const UString current = chrome ? chrome->getChildText(UString("version"), UValue()).toString() : UString();
    if (current.isEmpty())
        return false;
    uptr<std::vector<UXmlNode*>> entries = chrome->getChildren(UString("resource"));
    if (!entries || entries->empty()) {
        useFallback(version, address);
        return false;
    }
    // The last entry wins.
    const UString archive =
        entries->back()->getAttribute(UString(isWide() ? "href2" : "href"), UValue()).toString();
    // The install names its download and setup folders after these; names that are no
    // plain file names would write elsewhere ("c-../x.zip", "."): such a manifest gives
    // nothing, as one without a version.
    if (!Util::isPlainFileName(makeVersionedFileName(current, archive))
        || (!archive.isEmpty() && !Util::isPlainFileName(Util::getFileName(archive, false)))) {
        ULOG_ERROR("browser runtime manifest refused: its version or archive address %s names no plain file",
                   Util::addressForLog(archive).c_str());
        return false;
    }
    address = archive;
    version = current;
    return true;
}
