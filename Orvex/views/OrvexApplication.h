#pragma once

#include "UApplication.h"

// The program's application: it keeps its data in the folder the application
// context chooses (beside the program when "setting.cfg" lies there), reads
// its resources from the archive linked into the program, and runs the main
// window until it is closed.
class OrvexApplication : public UApplication {
public:
    // The main window's title.
    static constexpr const char* MainTitle = "Quarrin Orvex";

    explicit OrvexApplication(void* moduleHandle = nullptr);
    ~OrvexApplication() override;

    UString getWorkPath() override;
    UString getAppName() override;
    uptr<UResourceStore> createResourceStore() override;
    // Opens the main window and runs the message loop until the window is
    // closed; answers the loop's exit code, or 1 when no window can be opened.
    int launch() override;
};
