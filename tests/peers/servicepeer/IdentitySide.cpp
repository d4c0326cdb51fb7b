/*
 * Plays the login steps of a service from state held in memory: an image code earns an SMS code,
 * an SMS code earns a login or a checked ticket, and a scanned QR code earns a login. Requests
 * come in through answer, which either writes the reply itself or asks for the fixture text, and
 * finish then edits that text. Text commands read and steer the same state, and the two take
 * functions let other code use up a ticket or an SMS code. One mutex covers the state, and the
 * entry points take it themselves, so none of them may be called while it is held.
 */
#include "IdentitySide.h"

#include "PeerJson.h"

#include <cairo.h>
#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

namespace identity_side {

namespace {

using namespace peer_json;

using Clock = std::chrono::steady_clock;

// Moves from made to scanned to used. `used` is set by the first successful login and is not taken
// back, so a code logs in once.
struct QrCode {
    Clock::time_point made;
    std::string scannedBy;  // empty while not scanned
    std::string autoAccount;  // scans itself after autoSeconds
    // Below zero the code does not scan itself; 0 makes it count as scanned at the first poll.
    long autoSeconds = -1;
    bool used = false;
};

std::mutex g_lock;  // guards everything below
bool g_on = false;
std::map<std::string, std::string> g_captchas;  // key -> image code
std::map<std::string, std::string> g_sms;       // contact -> last SMS code
// `text` goes to the client with the SMS request, and `checked` turns true once the matching SMS
// code was validated. takeCheckedTicket asks for both.
struct Ticket {
    std::string text;
    bool checked = false;
};
std::map<std::string, Ticket> g_tickets;  // contact -> answer of its last code request
// Empty means that random codes are drawn.
std::string g_fixedSms;
std::map<std::string, QrCode> g_qrCodes;
// Keeps the order of making, which the map would lose by sorting "qr-10" before "qr-2". Its size
// also gives the number of the next id.
std::vector<std::string> g_qrOrder;
// Copied into a code when it is made, so a later change leaves existing codes as they are.
long g_qrAutoSeconds = -1;
std::string g_qrAutoAccount;
// Not reset by clear, so ticket texts do not repeat while the process runs, whereas QR ids start
// again at "qr-1".
unsigned g_smsSent = 0;
std::mt19937 g_random {std::random_device {}()};

// A contact as the service keys it: without blanks around it.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    // The last non-blank is at or after `first`, so the length is at least 1: for " 138 " it is 3
    // - 1 + 1 = 3.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string text)
{
    // The unsigned char parameter matters, because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Called under g_lock.
std::string newCaptcha()
{
    // No characters that read alike (0 and O, 1 and I).
    static const char letters[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
    // Both bounds are inclusive and sizeof counts the closing zero: 32 letters give a size of 33
    // and a last index of 31.
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string code;
    for (int i = 0; i < 4; ++i)
        code += letters[pick(g_random)];
    return code;
}

// Called under g_lock.
std::string newSmsCode()
{
    if (!g_fixedSms.empty())
        return g_fixedSms;
    std::uniform_int_distribution<int> digit(0, 9);
    std::string code;
    // Drawn digit by digit, so leading zeros stay and the length is always 6.
    for (int i = 0; i < 6; ++i)
        code += static_cast<char>('0' + digit(g_random));
    return code;
}

// cairo hands over the PNG in pieces, so they are appended one after another; `closure` is the
// string from pngOf.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Takes over the surface and destroys it. The callers destroy their drawing context first.
std::string pngOf(cairo_surface_t* surface)
{
    std::string bytes;
    cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// The image code on a pale yellow ground, each letter a little turned, with a
// few lines across.
std::string captchaPng(const std::string& code)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 40);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1.0, 0.95, 0.77);
    cairo_paint(cr);
    // Seeded from the code rather than drawn from g_random, so asking again for the same key shows
    // the same picture while the process runs.
    std::mt19937 noise(static_cast<uint32_t>(std::hash<std::string> {}(code)));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    cairo_set_line_width(cr, 1.0);
    for (int i = 0; i < 4; ++i) {
        cairo_set_source_rgb(cr, 0.55 + 0.3 * unit(noise), 0.6, 0.75);
        cairo_move_to(cr, 0, 40 * unit(noise));
        cairo_line_to(cr, 120, 40 * unit(noise));
        cairo_stroke(cr);
    }
    cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 26);
    for (size_t i = 0; i < code.size(); ++i) {
        // Save and restore keep the shift and the turn to one letter; without them they would add
        // up along the word.
        cairo_save(cr);
        // Four letters start at x = 14, 39, 64 and 89, within the width of 120. The turn below
        // stays within a quarter radian either way.
        cairo_translate(cr, 14 + 25.0 * static_cast<double>(i), 30);
        cairo_rotate(cr, (unit(noise) - 0.5) * 0.5);
        cairo_set_source_rgb(cr, 0.1, 0.15 + 0.2 * unit(noise), 0.45);
        const char letter[2] = {code[i], 0};
        cairo_show_text(cr, letter);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    return pngOf(surface);
}

// A picture in the manner of a QR code: the three finder squares and modules
// drawn from the id, black on white with a quiet zone.
std::string qrPng(const std::string& id)
{
    constexpr int modules = 25;
    constexpr int cell = 12;
    // 25 modules of 12 pixels take 300 of the 330, which leaves 15 on each side.
    constexpr int quiet = (330 - modules * cell) / 2;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 330, 330);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Each corner is 8 modules wide, not 7: the finder square and the one white module that parts
    // it from the data.
    const auto finder = [](int row, int column) { return (row < 8 && column < 8) || (row < 8 && column >= modules - 8)
                                                         || (row >= modules - 8 && column < 8); };
    // The modules are bits of a generator seeded with a hash, so the id cannot be read back from
    // the picture. A scan is reported by the command qrscan or happens through qrauto.
    std::mt19937 bits(static_cast<uint32_t>(std::hash<std::string> {}(id)));
    for (int row = 0; row < modules; ++row) {
        for (int column = 0; column < modules; ++column) {
            if (finder(row, column) || !(bits() & 1))
                continue;
            cairo_rectangle(cr, quiet + column * cell, quiet + row * cell, cell, cell);
        }
    }
    cairo_fill(cr);
    // Three squares laid on one another, 7, 5 and 3 modules wide in black, white and black, make
    // the ring with its core. The source is black again before the last one, which also leaves it
    // right for the next corner. The far corners start at module 25 - 7 = 18.
    for (const auto& [row, column] : {std::pair {0, 0}, std::pair {0, modules - 7}, std::pair {modules - 7, 0}}) {
        const double x = quiet + column * cell, y = quiet + row * cell;
        cairo_rectangle(cr, x, y, 7 * cell, 7 * cell);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x + cell, y + cell, 5 * cell, 5 * cell);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, x + 2 * cell, y + 2 * cell, 3 * cell, 3 * cell);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return pngOf(surface);
}

// Called under g_lock.
bool scanned(QrCode& code)
{
    // No timer runs for the automatic scan: it is entered when a login poll finds the time has
    // passed. With 2 seconds set, a poll after 1 second still waits and one after 2 succeeds. An
    // account set by qrscan before that stays.
    if (code.scannedBy.empty() && code.autoSeconds >= 0
        && Clock::now() - code.made >= std::chrono::seconds(code.autoSeconds))
        code.scannedBy = code.autoAccount;
    return !code.scannedBy.empty();
}

} // namespace

// False leaves the request to the caller, with `reply` possibly touched already.
bool answer(const std::string& path, const std::string& ts, const std::string& body, Reply& reply)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_on)
        return false;
    Json::Value request;
    // A failed parse is not refused here, because the image paths and the making of a QR code need
    // no body. The paths that compare codes test `parsed` themselves.
    const bool parsed = parseObject(body, request);
    if (path == "cas/images/getValiImage") {
        // The lookup creates a missing entry, so the first request makes the code and later ones
        // repeat it until it is used up.
        std::string& code = g_captchas[ts];
        if (code.empty())
            code = newCaptcha();
        reply.text = captchaPng(code);
        reply.contentType = "image/png";
        return true;
    }
    // "qr/" and ".png" take 7 characters, so a longer path has an id of at least one. For
    // "qr/qr-1.png", 11 long, the id is the 4 characters from position 3.
    if (path.rfind("qr/", 0) == 0 && path.size() > 7 && path.compare(path.size() - 4, 4, ".png") == 0) {
        const std::string id = path.substr(3, path.size() - 7);
        if (!g_qrCodes.count(id)) {
            reply.status = 404;
            reply.text = "no QR code " + id;
            reply.contentType = "text/plain";
            return true;
        }
        reply.text = qrPng(id);
        reply.contentType = "image/png";
        return true;
    }
    reply.contentType = "application/json;charset=UTF-8";
    if (path == "user/getKVOServer.rest") {
        reply.text = "{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":\"{{base}}/\"}";
        return true;
    }
    if (path == "user/kvosmscode.rest") {
        const auto found = g_captchas.find(member(request, "key"));
        const std::string typed = member(request, "icode");
        // A wrong entry leaves the image code in place, so the client can try again with the same
        // picture.
        if (!parsed || found == g_captchas.end() || typed.empty() || lower(typed) != lower(found->second)) {
            reply.text = refusal(20001, "The image code is wrong");
            return true;
        }
        // After this the next image request for the key draws a new code.
        g_captchas.erase(found);
        const std::string contact = member(request, "userconnect");
        // A new request replaces the contact's earlier code and ticket. The code is stored under
        // the contact exactly as sent, the ticket under the trimmed one, and the lookups have to
        // follow suit.
        g_sms[contact] = newSmsCode();
        const std::string ticket = "sms-ticket-" + std::to_string(++g_smsSent);
        g_tickets[trimmed(contact)] = Ticket {ticket, false};
        reply.text = "{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":\"" + ticket + "\"}";
        return true;
    }
    // Both paths compare the same code but read it from different members. Validation keeps the
    // code and marks the ticket, so a login with that code can still follow; the login uses it up.
    if (path == "user/validatekvosmscode.rest" || path == "user/kvodynamicloginwithca.rest") {
        const bool login = path == "user/kvodynamicloginwithca.rest";
        const auto found = g_sms.find(member(request, login ? "username" : "userconnect"));
        const std::string typed = member(request, login ? "password" : "code");
        if (!parsed || found == g_sms.end() || typed.empty() || typed != found->second) {
            reply.text = refusal(20002, "The verification code is wrong");
            return true;
        }
        if (!login) {
            const auto ticket = g_tickets.find(trimmed(found->first));
            if (ticket != g_tickets.end())
                ticket->second.checked = true;
            reply.text = accepted;
            return true;
        }
        g_sms.erase(found);
        reply.fromFixture = true;
        return true;
    }
    if (path == "user/createqrcode.rest") {
        const std::string id = "qr-" + std::to_string(g_qrOrder.size() + 1);
        QrCode& code = g_qrCodes[id];
        code.made = Clock::now();
        code.autoSeconds = g_qrAutoSeconds;
        code.autoAccount = g_qrAutoAccount;
        g_qrOrder.push_back(id);
        reply.text = "{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":{\"qrcodeid\":\"" + id
                     + "\",\"viewurl\":\"{{base}}/qr/" + id + ".png\"}}";
        return true;
    }
    if (path == "user/loginwithqrcode.rest") {
        const auto found = g_qrCodes.find(member(request, "qrcodeid"));
        // The order decides which refusal a client sees: a used code is reported as used, not as
        // waiting. scanned must run before the login is granted, because it also enters the
        // account that finish reads.
        if (found == g_qrCodes.end()) {
            reply.text = refusal(20004, "The QR code is unknown");
        } else if (found->second.used) {
            reply.text = refusal(20005, "The QR code has been used");
        } else if (!scanned(found->second)) {
            reply.text = refusal(20003, "Waiting for the scan");
        } else {
            found->second.used = true;
            reply.fromFixture = true;
        }
        return true;
    }
    return false;
}

void finish(const std::string& path, const std::string& body, std::string& text)
{
    // Only a login's answer names its identity server: the others (market
    // lists run to hundreds of kilobytes) are not parsed for it.
    if (text.find("\"kvoServer\"") == std::string::npos)
        return;
    Json::Value request, answer;
    // The text search also hits a nested or quoted name; only a top-level member counts.
    if (!parseObject(text, answer) || !answer.isMember("kvoServer"))
        return;
    std::string account;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_on)
            return;
        // The account is not in the fixture, so it is looked up again through the id in the
        // request. The lock is released before the answer is edited and written.
        if (path == "user/loginwithqrcode.rest" && parseObject(body, request)) {
            const auto found = g_qrCodes.find(member(request, "qrcodeid"));
            if (found != g_qrCodes.end())
                account = found->second.scannedBy;
        }
    }
    // The identity server of a login is this side.
    answer["kvoServer"] = "{{base}}/rest";
    if (!account.empty()) {
        // "extinfo" may be a plain string, as in the service's short answers, and a string cannot
        // take members.
        if (!answer["extinfo"].isObject())
            answer["extinfo"] = Json::Value(Json::objectValue);
        answer["extinfo"]["username"] = account;
    }
    text = jsonLine(answer);
}

// Succeeds once per ticket, and only after its SMS code was validated. A failed call leaves the
// ticket in place.
bool takeCheckedTicket(const std::string& contact, const std::string& ticket)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const auto found = g_tickets.find(trimmed(contact));
    if (!g_on || found == g_tickets.end() || ticket.empty() || !found->second.checked || found->second.text != ticket)
        return false;
    g_tickets.erase(found);
    return true;
}

// Uses up the code on a match, just as a login does, so it works for one of the two. The contact
// is compared as given, blanks included.
bool takeSmsCode(const std::string& contact, const std::string& code)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const auto found = g_sms.find(contact);
    if (!g_on || found == g_sms.end() || code.empty() || found->second != code)
        return false;
    g_sms.erase(found);
    return true;
}

bool command(const std::string& name, const std::string& rest, std::string& reply)
{
    std::istringstream words(rest);
    std::lock_guard<std::mutex> hold(g_lock);
    if (name == "identity") {
        std::string mode;
        words >> mode;
        // Any word but "off", or no word, switches the side on.
        g_on = mode != "off";
        return true;
    }
    if (name == "captcha" || name == "sms") {
        std::string key;
        words >> key;
        const auto& table = name == "captcha" ? g_captchas : g_sms;
        const auto found = table.find(key);
        // An unknown key answers an empty line rather than an error.
        reply = (found == table.end() ? std::string() : found->second) + "\n";
        return true;
    }
    if (name == "smscode") {
        g_fixedSms.clear();
        // With no word given the string stays empty, which brings back random codes.
        words >> g_fixedSms;
        return true;
    }
    if (name == "qrscan") {
        std::string id, account;
        words >> id >> account;
        const auto found = g_qrCodes.find(id);
        if (found == g_qrCodes.end() || account.empty()) {
            reply = "error: no QR code " + id + " or no account\n";
            return true;
        }
        // Overwrites an earlier scan, and works ahead of the automatic one.
        found->second.scannedBy = account;
        return true;
    }
    if (name == "qrauto") {
        long seconds = -1;
        std::string account;
        words >> seconds >> account;
        // If the seconds are not a number, the stream has failed and the account stays empty as
        // well, so the automatic scan is switched off.
        g_qrAutoSeconds = account.empty() ? -1 : seconds;
        g_qrAutoAccount = account;
        return true;
    }
    if (name == "qrcodes") {
        for (const std::string& id : g_qrOrder)
            reply += id + "\n";
        return true;
    }
    return false;
}

void clear()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_on = false;
    g_captchas.clear();
    g_sms.clear();
    g_tickets.clear();
    g_fixedSms.clear();
    g_qrCodes.clear();
    g_qrOrder.clear();
    g_qrAutoSeconds = -1;
    g_qrAutoAccount.clear();
}

} // namespace identity_side
