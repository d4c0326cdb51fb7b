// Client customization: the banner settings and banners of the home view with
// local copies of their images and the banner cache file, and the enterprise's
// logo.
//
// The banner cache file and the image copies are the last good state the home
// view shows: a refused or failed exchange never replaces them, and a new copy
// takes the place of the old one only once it is complete and is an image.
#include "ServerInvoker.h"

#include "AppContext.h"
#include "MPTool.h"
#include "RemoteContent.h"
#include "UHttpClient.h"
#include "UImageManager.h"
#include "UJsonDocument.h"
#include "UtilFile.h"
#include "UtilSystem.h"
#include "UtilText.h"

#include <atomic>

namespace {

// A local copy is named by the hash of its address.
UString imageFileName(const UString& address)
{
    return Util::nameHashText(address) + ".png";
}

UString bannerFolder()
{
    return AppContext::getInstance(true)->getWorkPath() + "/downloads/banners";
}

// The copy of a web image at `local` is current when it carries the server's
// Last-Modified time (asked with a HEAD request); otherwise the image is
// fetched again. Only http and https addresses are fetched: an address that
// names a local file is never read. True when `local` holds a current image.
bool keepImageCopy(uptr<UHttpClient> client, const UString& address, const UString& local)
{
    if (!Util::isWebAddress(address))
        return false;
    if (Util::compareFileTime(address, local) == 0)
        return true;
    // The download goes to a file of its own beside the copy; the copy is
    // replaced only by a complete image.
    static std::atomic<uint32_t> serial {0};
    const UString part = UString::format("%s.part-%llx-%x", local.c_str(),
                                         static_cast<unsigned long long>(Util::steadyTimeMillis()), serial++);
    UImageManager* images = UImageManager::instance();
    const bool fetched = client->download(part, nullptr) == 0 && images->hasImage(part);
    // The image cache keeps what it decoded under the name asked for: the part
    // file's entry goes, and so does the old copy's, which is replaced now.
    images->removeImage(part);
    if (!fetched || !Util::moveFile(part, local)) {
        Util::deletePath(part);
        return false;
    }
    images->removeImage(local);
    return true;
}

} // namespace

UString ServerInvoker::getBannerCachePath()
{
    return bannerFolder() + "/banners" + getUserFolderName() + "_v2.json";
}

int ServerInvoker::getClientCustomize(BannerConfig& config)
{
    bool accepted = false;
    return fetchClientCustomize(config, accepted);
}

int ServerInvoker::fetchClientCustomize(BannerConfig& config, bool& accepted)
{
    accepted = false;
    const UString url = addQuery(apiUrl("orvex/orvexcustomize.rest"), "version",
                                 MPTool::instance()->getProductVersion());
    ServiceAnswer answer;
    const int code = requestPost(url, {{"userid", getUserId()}, {"sessionid", getSessionId()}}, answer);
    if (code != 0)
        return code;
    readNoted(answer);
    if (!answer.flag())
        return 0;
    accepted = true;
    config.reset();
    if (UJsonObject* control = UJsonItem::asObject(answer.root()->get(UString("control")))) {
        const UValue show = control->get(UString("show"));
        if (show.kind() != UValue::Null)
            config.show = show.toBool();
        const UValue style = control->get(UString("defaultStyle"));
        if (config.show && style.kind() != UValue::Null)
            config.defaultStyle = ServiceAnswer::textOf(style);
        const UValue forbidden = control->get(UString("forbiddenSystem"));
        if (forbidden.kind() != UValue::Null)
            config.forbiddenSystem = forbidden.toBool();
    }
    if (UJsonArray* list = answer.extinfoArray()) {
        for (const UValue& element : *list) {
            UJsonObject* object = UJsonItem::asObject(element);
            if (!object)
                continue;
            auto banner = std::make_shared<Banner>();
            banner->id = ServiceAnswer::textOf(object, "id");
            banner->bannerpath = ServiceAnswer::textOf(object, "bannerpath");
            // What a click opens is handed to the system: a web page or no link.
            banner->bannerurl = RemoteContent::webAddressOnly(ServiceAnswer::textOf(object, "bannerurl"));
            banner->maintitle = ServiceAnswer::textOf(object, "maintitle");
            banner->subtitle = ServiceAnswer::textOf(object, "subtitle");
            config.banners.push_back(std::move(banner));
        }
    }
    return 0;
}

int ServerInvoker::getClientLogo(UString& address)
{
    ServiceAnswer answer;
    const Fields fields {{"userid", getUserId()}, {"sessionid", getSessionId()}};
    const int code = requestPost(apiUrl("orvex/orvexlogo.rest"), fields, answer);
    if (code != 0)
        return code;
    if (answer.flag())
        address = answer.extinfoText();
    return 0;
}

int ServerInvoker::downloadBanners(uptr<BannerConfig>& result)
{
    result = std::make_unique<BannerConfig>();
    BannerConfig& config = *result;
    bool accepted = false;
    const int code = fetchClientCustomize(config, accepted);
    const UString cachePath = getBannerCachePath();
    // Without a good answer the cache file stays: it is the last good state.
    if (code != 0 || !accepted)
        return code;
    if (config.banners.empty()) {
        Util::deletePath(cachePath);
        return 0;
    }
    const UString folder = bannerFolder();
    if (Util::getPathType(folder) != Util::PATH_DIRECTORY)
        Util::createDirectory(folder);

    uptr<UJsonDocument> document = UJsonDocument::create();
    UJsonObject* root = document->getRootObject(true);
    UJsonObject* control = document->newObject();
    control->setAttribute("show", UValue(config.show));
    control->setAttribute("defaultStyle", UValue(config.defaultStyle));
    control->setAttribute("forbiddenSystem", UValue(config.forbiddenSystem));
    root->setAttribute("control", UValue(static_cast<const void*>(control)));
    UJsonArray* entries = document->newArray();
    std::vector<std::shared_ptr<Banner>> kept;
    for (const std::shared_ptr<Banner>& banner : config.banners) {
        const UString local = folder + "/" + imageFileName(banner->bannerpath);
        if (!keepImageCopy(newClient(banner->bannerpath), banner->bannerpath, local))
            continue;
        banner->imageFile = local;
        UJsonObject* entry = document->newObject();
        entry->setAttribute("bannerurl", UValue(banner->bannerurl));
        entry->setAttribute("maintitle", UValue(banner->maintitle));
        entry->setAttribute("subtitle", UValue(banner->subtitle));
        entry->setAttribute("imageFile", UValue(banner->imageFile));
        entries->append(UValue(static_cast<const void*>(entry)));
        kept.push_back(banner);
    }
    root->setAttribute("banners", UValue(static_cast<const void*>(entries)));
    config.banners = std::move(kept);
    if (config.banners.empty())
        Util::deletePath(cachePath);
    else
        document->save(cachePath);
    return 0;
}

int ServerInvoker::downloadLogo(UString& logoPath)
{
    logoPath = UString();
    UString address;
    const int code = getClientLogo(address);
    // An address that is no web address names nothing to fetch: a local file
    // named by the service is never read.
    if (code != 0 || !Util::isWebAddress(address))
        return code;
    const UString folder = AppContext::getInstance(true)->getUserPath(getUserFolderName()) + "/downloads/logo";
    if (Util::getPathType(folder) != Util::PATH_DIRECTORY)
        Util::createDirectory(folder);
    const UString local = folder + "/" + imageFileName(address);
    if (keepImageCopy(newClient(address), address, local))
        logoPath = local;
    return 0;
}
