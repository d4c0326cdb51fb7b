#pragma once

#include "UString.h"

// What the login pages (password, SMS code, dynamic password, QR code) share.
//
// UI thread, except where a line says otherwise.
class LoginPages {
public:
    // The result code of a service that cannot be reached ("OXServerUnreachable").
    static constexpr int serverUnreachable = 34;

    // The busy test run before a login or logout: an app that is not internal
    // is starting or has an operation of the app manager running (a bit of
    // 0xFF00 of its status). Any thread.
    static bool isAnyAppBusy();
    // A box above the main window's status bar (BaseUI::BoxKind); an empty text
    // only removes the box of that kind.
    static void showBox(const UString& text, int kind);
    // Whether the image cache may fetch the address for a page: only web
    // addresses (http, https) come from the service's answers, never a file of
    // this machine. Any thread.
    static bool isWebImageAddress(const UString& address);
    // Forgets the remembered password login of "LastLoginUser": a login of
    // another kind ends the automatic login at the next start.
    static void forgetRememberedLogin();
};
