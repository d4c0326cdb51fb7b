#pragma once

#include "UBag.h"

// A listener of the catalogue's app events (the main controller registers one). It is
// called on the thread that raises the event, with the event id ("eventID") and a copy
// of the record; answering false stops the event from reaching later listeners.
class AppManagerListener {
public:
    virtual ~AppManagerListener() = default;
    virtual bool onAppManagerEvent(int eventId, UBag record) = 0;
};
