// Files and packages: the upload of an installed app's files, and the
// extension packages (plug-ins) the service offers.
#include "ServerInvoker.h"

#include "AppListParser.h"
#include "Plugin.h"
#include "ServiceLog.h"
#include "UHttpClient.h"
#include "UtilSystem.h"
#include "UtilText.h"

void ServerInvoker::registerApp(const UString& appId, const std::vector<UString>& files)
{
    UString address = apiUrl("app/register.rest");
    address = addQuery(address, "sessionid", getSessionId());
    address = addQuery(address, "appid", appId);
    address = addQuery(address, "mac", Util::getMacAddress());
    address = addQuery(address, "type", kClientSystem);
    if (!Util::isUrl(address))
        return;
    // One form per file; the service's answer is not read, and a file that
    // cannot be sent does not stop the others.
    for (const UString& file : files) {
        uptr<UHttpClient> client = newClient(address);
        client->upload(file, nullptr);
    }
}

int ServerInvoker::readPackages(int code, const ServiceAnswer& answer, std::vector<uptr<Plugin>>& packages)
{
    const int result = readCoded(code, answer);
    if (result != 0)
        return result;
    std::shared_ptr<AppListParser> parser = listParser();
    if (!parser)
        return NoCatalogue;
    packages.clear();
    if (UJsonArray* list = answer.extinfoArray())
        parser->parsePluginList(list, packages);
    return 0;
}

int ServerInvoker::loadAllExtPackages(std::vector<uptr<Plugin>>& packages)
{
    SERVICE_LOG("load all pluging infor from server.");
    // The service takes the request's own address as its body.
    const UString address = apiUrl("ext/loadallextpkgs.rest");
    ServiceAnswer answer;
    const int code = requestPostRaw(address, address, answer);
    return readPackages(code, answer, packages);
}

int ServerInvoker::searchExtPackageByName(const UString& name, std::vector<uptr<Plugin>>& packages)
{
    ServiceAnswer answer;
    const int code = requestGet(addQuery(apiUrl("ext/searchextpkgbyname.rest"), "name", name), answer);
    return readPackages(code, answer, packages);
}

int ServerInvoker::loadExtPackageById(const UString& packageId, std::vector<uptr<Plugin>>& packages)
{
    ServiceAnswer answer;
    const int code = requestPost(apiUrl("ext/loadextpkgbyid.rest"), {{"extId", packageId}}, answer);
    return readPackages(code, answer, packages);
}
