#pragma once

#include "Installer.h"

#include <cstdint>

// Installs an app the catalogue has listed from the folder its descriptor was read
// from (its "Path": an unpacked package, an app folder, or the download folder of a
// descriptor address): the folder's files go into the app's install folder, where
// the app's "client.esc" is written. It reports as every installer does: a start
// record ("stage" 0) and one end record ("stage" 1, "result"; "owner" on success,
// "errorCode" -7 on failure), each with "eventID", "appid", "id" and "appName".
//
// The install sets "Status" to its low byte with 0x100 while it runs, to 0 when it
// succeeds and to the low byte with 0x1 when it fails; a success queues the usage
// record of the install and has the catalogue register the app with the service.
// An app that left the catalogue's list meanwhile (removed, or replaced) is not
// written: the run fails, and a folder it made is deleted again, unless an app that
// replaced it is being installed there.
//
// Downloading the resources a descriptor names belongs to the install pipeline, which
// takes this class's place for the kinds that need it.
class AppLocalInstaller : public Installer {
public:
    // The app stays the catalogue's; `operation` is the usage-record code of the
    // install (18 an import from a local folder, 16 from a package, 11 an install).
    AppLocalInstaller(App* app, AppEventCallback callback, int operation = 18);

    // The "eventID" of the records; 5 unless set.
    void setEventId(int eventId) { m_eventId = eventId; }

    bool run(bool upgrade) override;

private:
    // The app (or plug-in) the catalogue lists under the app's id: this one, another
    // that replaced it, or none.
    App* listedUnderId();
    // Adds "eventID", "appid", "id" and "appName" and hands the record on.
    void report(UBag& record);

    App* m_app;    // not owned
    AppEventCallback m_callback;
    int m_operation;
    int m_eventId = 5;
};
