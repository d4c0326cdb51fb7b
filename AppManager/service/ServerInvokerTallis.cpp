// Single sign-on tickets of the Tallis Cloud apps: a ticket from the app's own
// server for the signed-in user, then signed by the service for the session.
// Both tickets are credentials: no log line shows them, nor an address that
// carries them.
#include "ServerInvoker.h"

#include "ServiceLog.h"
#include "UHttpClient.h"
#include "Util.h"

namespace {

constexpr int32_t kTicketPauseMs = 100;

} // namespace

int ServerInvoker::getTallisCSignedTicket(const UString& server, UString& signedTicket, const UString& querySuffix,
                                          bool useEmail)
{
    SERVICE_LOG("ServerInvoker start getTallisCSignedTicket %s %s %s", getUserMobile().c_str(),
                getUserEmail().c_str(), Util::addressForLog(server).c_str());
    int result = getTallisCTicketFromTallisCServer(server, querySuffix, useEmail);
    if (result != 0 || getTallisCTicket().empty()) {
        // An app that signs on by e-mail gets a second try by mobile number.
        if (!useEmail || getUserMobile().empty())
            return result != 0 ? result : NoTicket;
        useEmail = false;
        result = getTallisCTicketFromTallisCServer(server, querySuffix, false);
        if (result != 0)
            return result;
        if (getTallisCTicket().empty())
            return NoTicket;
    }
    result = getTallisCSignedTicketFromOrvexServer(useEmail);
    if (result != 0)
        return result;
    const UString ticket = getSignedTallisCTicket();
    if (ticket.empty())
        return NoTicket;
    signedTicket = ticket;
    SERVICE_LOG("ServerInvoker  getTallisCSignedTicket OK!");
    return 0;
}

int ServerInvoker::getTallisCTicketFromTallisCServer(const UString& server, const UString& querySuffix,
                                                     bool useEmail)
{
    SERVICE_LOG("ServerInvoker start getTallisCTicketFromTallisCServer");
    setTallisCTicket(UString());
    // The user's mobile number or e-mail address goes only where the service says.
    if (!mayReceiveIdentity(server)) {
        SERVICE_LOG("ServerInvoker getTallisCTicketFromTallisCServer refused: %s is no server of the service",
                    Util::addressForLog(server).c_str());
        return NoTicket;
    }
    const UString userCode = useEmail ? getUserEmail() : getUserMobile();
    // The suffix is the caller's extra query member, ready for the address.
    const UString url = addQuery(server + "/service/orvexServlet", "usercode", userCode) + querySuffix;
    uptr<UHttpClient> client = newClient(url);
    const int sent = client->post(url);
    if (sent != 0) {
        SERVICE_LOG("ServerInvoker getTallisCTicketFromTallisCServer httpPost failed: errCode = %d", sent);
        return sent;
    }
    UString text;
    const int read = client->getBodyText(text);
    if (read != 0 || text.empty()) {
        SERVICE_LOG("ServerInvoker getTallisCTicketFromTallisCServer get responsedata failed: errCode = %d", read);
        // An empty answer holds no ticket: that is a failure too.
        return read != 0 ? read : NoTicket;
    }
    setTallisCTicket(text);
    SERVICE_LOG("ServerInvoker getTallisCTicketFromTallisCServer finished.");
    return 0;
}

int ServerInvoker::getTallisCSignedTicketFromOrvexServer(bool useEmail)
{
    SERVICE_LOG("ServerInvoker start getTallisCSignedTicketFromOrvexServer ");
    setSignedTallisCTicket(UString());
    const UString path = useEmail ? "user/signTallisCTicketEmail.rest" : "user/signTallisCTicket.rest";
    const UString url = addQuery(addQuery(apiUrl(path), "talliscTicket", getTallisCTicket()), "accesstoken",
                                 getAccessToken());
    UString text;
    const int sent = sendWithFailOver(url, kTicketPauseMs,
                                      [&](const UString& address) { return postWithUserSession(address, text); });
    if (sent != 0)
        return sent;
    ServiceAnswer answer;
    const int parsed = answer.parse(text);
    if (parsed != 0)
        return parsed;
    if (!answer.flag()) {
        const int result = readCoded(answer);
        SERVICE_LOG("ServerInvoker getTallisCSignedTicketFromOrvexServer failed: errCode = %d, msg = %s", result,
                    answer.errMsg().c_str());
        return result;
    }
    const UString ticket = answer.extinfoText();
    setSignedTallisCTicket(ticket);
    SERVICE_LOG("ServerInvoker getTallisCSignedTicketFromOrvexServer finished.");
    // Accepted without a signed ticket is no success.
    return ticket.empty() ? NoTicket : 0;
}

int ServerInvoker::postWithUserSession(const UString& url, UString& answer)
{
    return exchangePost(url, {{"userid", getUserId()}, {"sessionid", getSessionId()}}, answer);
}
