// Files and packages: the upload of an installed app's files, and the
// extension packages (plug-ins) the service offers.
#include "ServerInvoker.h"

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
