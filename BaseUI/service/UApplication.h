#pragma once

#include "UString.h"
#include "uptr.h"

#include <functional>

class UResourceStore;

// The frame of the program's life. The entry point makes one application
// object and hands it to run, which calls init, launch and exit in that order
// and answers launch's result as the exit code.
//
// init builds the process-wide services in a fixed order: the application
// context, the resource store, the localization, the app catalogue, then the
// UI service (whose first use makes the calling thread the UI thread). exit
// tears them down in a fixed order: the worker pool, the UI service with its
// task and animation managers, the app catalogue, then, after "Orvex closed!",
// the application context and the logger manager.
//
// The program's own application class supplies the work folder, the
// application name, the resource store and launch.
class UApplication {
public:
    // The app catalogue sits above the toolkit: the program installs the two
    // calls that make and release it before run.
    struct CatalogueHook {
        std::function<void()> create;
        std::function<void()> release;
    };
    static void setCatalogueHook(CatalogueHook hook);

    // Runs the application: when canRun answers true, init, launch and exit;
    // otherwise the exit code is 1. The object is deleted before the answer.
    static int run(uptr<UApplication> application);

    explicit UApplication(void* moduleHandle = nullptr);
    virtual ~UApplication();

    // True; the application runs only when it answers true.
    virtual bool canRun();
    // Called by exit once the UI service and the app catalogue are gone.
    virtual void onExit();
    // Start-up; answers the UI service's init (false).
    virtual bool init();
    // Tear-down.
    virtual void exit();
    // The data folder for the application context; empty: the default.
    virtual UString getWorkPath();
    // A new resource store for the application context.
    virtual uptr<UResourceStore> createResourceStore() = 0;
    // Runs the application; answers the process exit code.
    virtual int launch() = 0;
    // The application name; empty: the program file's name.
    virtual UString getAppName();

    void* getModuleHandle() const { return m_moduleHandle; }

private:
    void* m_moduleHandle;
};
