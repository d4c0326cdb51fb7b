#pragma once

// The accounts of the service stand-in. Without any, the account paths are
// answered from the fixtures like every other path; once one is set, the
// stand-in keeps its accounts as the service does:
//
//   user/loginwithca.rest         {"username","password" (MD5),"shaPwd" (SHA-1)}:
//        a known, active account whose known digests match is answered from the
//        fixtures, shaped by its options (below); any other login is refused
//        ("flag" false, errCode 10001; an inactive account errCode 10005)
//   user/iskvouseractivate.rest   {"username"}: "extinfo" 1 for an inactive
//        account, else 0
//   user/register.rest            {"username","password" (MD5),"smscode"}: adds
//        the account (active, its MD5 known) when "smscode" is the answer of a
//        code the identity side sent to the name and that code was then checked;
//        refused (20010) for a taken name or any other answer
//   user/activekvouser.rest       {"username","password" (SHA-1),"code"}: sets
//        the account's SHA-1 (its MD5 becomes unknown) and activates it when
//        "code" is the last SMS code the identity side sent to the name; else
//        refused (20011)
//
// Command:
//   account NAME PASSWORD [inactive] [weak|weak=refused] [realname=N] [ca]
//        adds or replaces an account, both digests known. Its successful logins
//        answer "noAuthLoginTimes" only with realname=N (N = 0 refuses the login
//        as the service does, errCode 10003 with "noAuthLoginTimes" 0),
//        "updatepassurl" (the fixture's) only when weak (weak=refused refuses
//        the login with the weak-password "passcode", errCode 10004), and
//        "random" with ca (a certificate login is demanded).
//   accounts                  the accounts, one a line: NAME, then "inactive",
//        "md5" and "sha1" for what is known
#include <string>

namespace account_side {

struct Reply {
    // Set: the answer is the path's fixture, shaped by finish.
    bool fromFixture = false;
    std::string text;
};

// Answers a request of one of the account paths while accounts are set; false
// otherwise.
bool answer(const std::string& path, const std::string& body, Reply& reply);
// Shapes a login answer of the fixtures for the account of the request.
void finish(const std::string& path, const std::string& body, std::string& text);
// Runs an account command; false when `name` is none of them.
bool command(const std::string& name, const std::string& rest, std::string& reply);
// Whether any account is set.
bool any();
// Forgets every account.
void clear();

} // namespace account_side
