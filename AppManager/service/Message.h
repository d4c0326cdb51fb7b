#pragma once

#include "UString.h"

#include <cstdint>

// The read states of a stored message (its hasRead).
enum MessageReadState : int32_t {
    StateDeletePending = -1,  // deleted here, not yet reported; hidden from the inbox
    StateUnread = 0,
    StateRead = 1,
    StateReadPending = 2,     // read here, not yet reported
};

// One message of the signed-in user's inbox as the service sends it: carried by
// value from the service client through the message store to the inbox views.
struct Message {
    UString id;           // the service's id; sent back as "msgid"
    UString title;
    UString content;      // Markdown when the service sends it
    UString displayTime;  // the service's own time text; the store keeps it as the message time
    UString senderId;
    UString senderName;
    UString type;         // "form" marks a form message
    UString script;       // extra data of the message
    UString action;
    UString configuration;  // the form definition of a form message
    // 1 once the user committed the form's answers; set by the store, never by the service client.
    int32_t hasCommit = 0;
    // A MessageReadState: the service sends 0 or 1; the store also keeps 2 and -1.
    int32_t hasRead = 0;
    UString basicInfoUrl;  // a web page the inbox opens instead of the message
    UString browser;
};
