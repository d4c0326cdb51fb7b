#pragma once

// The identity side of the service stand-in: image codes, SMS codes and QR
// codes, with the state a run builds up. Off until the command "identity on";
// while off, its paths are answered like every other path.
//
//   GET  cas/images/getValiImage?ts=KEY   a PNG of 120 x 40 showing the image
//                                         code of KEY (made at the first request)
//   user/kvosmscode.rest                  {"userconnect","icode","key",...}: the
//        image code of "key" must match "icode" (any case); then an SMS code is
//        "sent" to "userconnect" and the image code is used up
//   user/validatekvosmscode.rest          {"userconnect","code"}: the last SMS
//        code of the contact
//   user/kvodynamicloginwithca.rest       {"username","password"}: the password
//        is the last SMS code of the number, used up by a successful login,
//        which is answered from the fixtures
//   user/createqrcode.rest                a new QR code id with its "viewurl",
//        "{{base}}/qr/ID.png" (a PNG of 330 x 330)
//   user/loginwithqrcode.rest             {"qrcodeid"}: refused until the code
//        was scanned; then answered once from the fixtures with "extinfo"
//        "username" set to the account that scanned it
//
//   user/getKVOServer.rest                this stand-in's own address, "{{base}}/"
// and every login answer of the fixtures names this side as the identity
// server ("kvoServer": "{{base}}/rest").
//
// Commands:
//   identity on|off            switches the side on or off (state is kept)
//   captcha KEY                the image code of KEY (empty when none was made)
//   sms CONTACT                the last SMS code sent to CONTACT (empty: none)
//   smscode CODE               every SMS code from now on is CODE (random
//                              6 digits without it; "smscode" alone: random)
//   qrscan ID ACCOUNT          ACCOUNT scans the QR code ID
//   qrauto SECONDS ACCOUNT     every QR code made from now on is scanned by
//                              ACCOUNT SECONDS after it was made
//   qrcodes                    the ids made so far, one a line
#include <functional>
#include <string>

namespace identity_side {

struct Reply {
    // Set: the answer is the text of the path's fixture (the caller looks it
    // up and hands it to finish).
    bool fromFixture = false;
    std::string text;
    std::string contentType;
    int status = 200;
};

// Answers a request of one of the side's paths while it is on; false for any
// other request. `query` is the request's decoded "ts" (or empty).
bool answer(const std::string& path, const std::string& ts, const std::string& body, Reply& reply);
// Edits a JSON answer of the fixtures while the side is on (see above).
void finish(const std::string& path, const std::string& body, std::string& text);
// Runs one identity command; false when `name` is none of them.
bool command(const std::string& name, const std::string& rest, std::string& reply);
// Forgets every code and switches the side off.
void clear();

} // namespace identity_side
