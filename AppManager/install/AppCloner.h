#pragma once

#include "AppInstaller.h"

// Makes the files of a clone: a second listed copy of an installed app, with an id,
// name and folders of its own, made without downloading anything. The source's install
// folder is copied into the clone's and, for a signed-in user, its per-user
// "client.esc", tile image and icon file; the finish then writes the clone's own
// descriptor over the copied one. The source carries 0x500 in its "Status" meanwhile
// and is never changed otherwise; a failure deletes only the clone's folder. Records
// are an install's ("eventID" 5, the clone's id); a success queues usage record 17.
class AppCloner : public AppInstaller {
public:
    AppCloner(App* clone, AppEventCallback callback, App* sourceApp);

    bool prepare() override;
    void cleanUp() override;
    bool readInstallParams() override { return true; }
    bool finish() override;
    bool setup() override;
    void reportToManager() override;
    bool download() override { return true; }
    bool installIcons() override { return true; }

private:
    App* sourceApp;    // not owned
};
