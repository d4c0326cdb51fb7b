/*
 * Keeps a table of accounts in memory and answers login, activation and registration requests from
 * it. Commands fill the table, requests read and change it, and one mutex guards it throughout.
 * While the table is empty, answer declines every path. A login that passes gets no text from
 * answer, only the fromFixture mark; the fixture's text then goes through finish, which fits it to
 * the account. Registration and activation also depend on the identity side, which is asked with
 * the mutex released.
 */
#include "AccountSide.h"

#include "IdentitySide.h"
#include "PeerJson.h"

#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <sstream>

namespace account_side {

namespace {

using namespace peer_json;

// At least one digest has to be known for a login to pass. Registration leaves only the MD5 known,
// activation only the SHA-1, and the account command sets both.
struct Account {
    std::string md5;   // empty: unknown
    std::string sha1;  // empty: unknown
    bool inactive = false;
    bool weak = false;
    bool weakRefused = false;
    long realName = -1;  // -1: no "noAuthLoginTimes" in the answer
    bool ca = false;
};

std::mutex g_lock;  // guards g_accounts
std::map<std::string, Account> g_accounts;

// Gives two lower-case hex digits a byte, high half first: byte 175 gives 175 >> 4 = 10, "a", and
// 175 & 15 = 15, "f". Logins compare the text exactly, so a digest sent in upper case does not
// match.
std::string digestHex(const std::string& text, const EVP_MD* kind)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, kind, nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Called under g_lock: the login's refusal, or empty when it goes through.
std::string loginRefusal(const Json::Value& request)
{
    const auto found = g_accounts.find(member(request, "username"));
    if (found == g_accounts.end())
        return refusal(10001, "Wrong user name or password");
    const Account& account = found->second;
    const bool known = !account.md5.empty() || !account.sha1.empty();
    // Only known digests are compared, so after an activation the "password" member no longer
    // matters and "shaPwd" decides. The digests come before the account's state: a wrong password
    // on an inactive account answers 10001, not 10005.
    if (!known || (!account.md5.empty() && member(request, "password") != account.md5)
        || (!account.sha1.empty() && member(request, "shaPwd") != account.sha1))
        return refusal(10001, "Wrong user name or password");
    if (account.inactive)
        return refusal(10005, "The account is not activated");
    if (account.realName == 0)
        return "{\"flag\":false,\"errCode\":10003,\"errMsg\":\"Real-name authentication needed\","
               "\"noAuthLoginTimes\":0,\"extinfo\":\"\"}";
    if (account.weakRefused)
        return "{\"flag\":false,\"errCode\":10004,\"errMsg\":\"Weak password\",\"passcode\":\"9000100002000023\","
               "\"updatepassurl\":\"https://id.example.test/updatepass\",\"extinfo\":\"\"}";
    return std::string();
}

} // namespace

bool answer(const std::string& path, const std::string& body, Reply& reply)
{
    Json::Value request;
    const bool parsed = parseObject(body, request);
    const std::string name = parsed ? member(request, "username") : std::string();
    // A unique_lock, because registration and activation let go of the mutex midway.
    std::unique_lock<std::mutex> hold(g_lock);
    if (g_accounts.empty())
        return false;
    if (path == "user/loginwithca.rest") {
        reply.text = parsed ? loginRefusal(request) : refusal(10001, "Wrong user name or password");
        // An empty refusal means the login passed, and the text is left for the fixture to supply.
        reply.fromFixture = reply.text.empty();
        return true;
    }
    if (path == "user/iskvouseractivate.rest") {
        const auto found = g_accounts.find(name);
        const bool inactive = found != g_accounts.end() && found->second.inactive;
        reply.text = std::string("{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":") + (inactive ? "1" : "0")
                     + "}";
        return true;
    }
    if (path == "user/register.rest") {
        const std::string md5 = member(request, "password");
        if (name.empty() || md5.empty() || g_accounts.count(name)) {
            reply.text = refusal(20010, "The user name cannot be registered");
            return true;
        }
        // The identity side has its own lock; none of it calls back here.
        hold.unlock();
        const bool proved = identity_side::takeCheckedTicket(name, member(request, "smscode"));
        hold.lock();
        // The name is looked up again because another request or command may have added it while
        // the mutex was free; without this the new account would overwrite that one.
        if (!proved || g_accounts.count(name)) {
            reply.text = refusal(20010, "The user name cannot be registered");
            return true;
        }
        Account account;
        account.md5 = md5;
        g_accounts[name] = account;
        reply.text = "{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":\"\"}";
        return true;
    }
    if (path == "user/activekvouser.rest") {
        const std::string sha1 = member(request, "password");
        hold.unlock();
        // An empty digest stops here, before the identity side is asked for the code.
        const bool proved = !sha1.empty() && identity_side::takeSmsCode(name, member(request, "code"));
        hold.lock();
        // Looked up only after the mutex is taken again, since an iterator from before could point
        // to an account that clear has removed meanwhile.
        const auto found = g_accounts.find(name);
        if (!proved || found == g_accounts.end()) {
            reply.text = refusal(20011, "The account cannot be activated");
            return true;
        }
        found->second.sha1 = sha1;
        // The request carries only a SHA-1. An MD5 kept from an earlier password would still be
        // compared and could refuse logins with the new one.
        found->second.md5.clear();
        found->second.inactive = false;
        reply.text = "{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":1}";
        return true;
    }
    return false;
}

// Leaves the text as it is for another path, for a body or text that does not parse, and for an
// account that has gone since answer ran.
void finish(const std::string& path, const std::string& body, std::string& text)
{
    Json::Value request, reply;
    if (path != "user/loginwithca.rest" || !parseObject(body, request) || !parseObject(text, reply))
        return;
    const std::string name = member(request, "username");
    Account account;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        const auto found = g_accounts.find(name);
        if (found == g_accounts.end())
            return;
        // Copied so that the mutex is free while the answer is built.
        account = found->second;
    }
    // The fixture's own value goes first, so that with realName at -1 the member is absent rather
    // than wrong.
    reply.removeMember("noAuthLoginTimes");
    if (account.realName >= 0)
        reply["noAuthLoginTimes"] = static_cast<Json::Int64>(account.realName);
    // A weak account keeps the address the fixture brings; for others it is blanked.
    if (!account.weak)
        reply["updatepassurl"] = "";
    if (account.ca)
        reply["random"] = "ca-challenge-" + name;
    // Only an object can take a named member; an "extinfo" of another kind stays unchanged.
    if (reply["extinfo"].isObject())
        reply["extinfo"]["username"] = name;
    text = jsonLine(reply);
}

bool command(const std::string& name, const std::string& rest, std::string& reply)
{
    std::istringstream words(rest);
    std::lock_guard<std::mutex> hold(g_lock);
    if (name == "account") {
        std::string account, password, option;
        words >> account >> password;
        if (account.empty()) {
            reply = "error: no account name\n";
            return true;
        }
        Account made;
        made.md5 = digestHex(password, EVP_md5());
        made.sha1 = digestHex(password, EVP_sha1());
        // An unknown option adds an error line but does not stop the loop, and the account is
        // still stored. For "realname=3" the text after the nine characters of the prefix gives 3.
        while (words >> option) {
            if (option == "inactive")
                made.inactive = true;
            else if (option == "weak")
                made.weak = true;
            else if (option == "weak=refused")
                made.weakRefused = true;
            else if (option.rfind("realname=", 0) == 0)
                made.realName = std::stol(option.substr(9));
            else if (option == "ca")
                made.ca = true;
            else
                reply += "error: unknown option " + option + "\n";
        }
        // Replaces the whole entry, so options from an earlier command for the same name do not
        // carry over.
        g_accounts[account] = made;
        return true;
    }
    if (name == "accounts") {
        // The map is ordered by name, so the list does not depend on the order of adding.
        for (const auto& [account, data] : g_accounts) {
            reply += account;
            if (data.inactive)
                reply += " inactive";
            if (!data.md5.empty())
                reply += " md5";
            if (!data.sha1.empty())
                reply += " sha1";
            reply += "\n";
        }
        return true;
    }
    return false;
}

bool any()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return !g_accounts.empty();
}

// Afterwards answer returns false for every path again, until an account command adds a new entry.
void clear()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_accounts.clear();
}

} // namespace account_side
