#pragma once

#include "UBag.h"

#include <cstdint>

class App;

// Installs an app the catalogue has listed from the folder its descriptor was read
// from (its "Path": an unpacked package, an app folder, or the download folder of a
// descriptor address): the folder's files go into the app's install folder, where
// the app's "client.esc" is written, and the outcome goes to the callback as an
// install record ("eventID" 5, "stage" 1, "result", "appid"). The catalogue hands it
// a relay (AppManager::makeRelay), through which the listeners hear the record too.
//
// This is the installation a catalogue request needs; downloading the resources a
// descriptor names, and the progress records of an install, belong to the install
// pipeline, which takes this class's place.
class AppLocalInstaller {
public:
    // The app stays the catalogue's; `operation` is the usage-record code of the
    // install (18 an import from a local folder, 11 an install).
    AppLocalInstaller(App* app, AppEventCallback callback, int operation = 18);

    // Runs on the calling thread; true when the app is in place.
    bool run();

private:
    App* m_app;    // not owned
    AppEventCallback m_callback;
    int m_operation;
};
