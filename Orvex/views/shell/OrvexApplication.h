#pragma once

#include "UApplication.h"

#include <functional>

// The program's application. It keeps its data in the program's own folder
// when "setting.cfg" (a file or a folder) lies beside a program file named
// "orvex", else in "$XDG_DATA_HOME/Orvex"; it reads its resources from the
// archive linked into the program. launch applies the stored network, language
// and service settings, lets the main controller decide whether this process
// goes on (one instance per session), and if so runs the main window until the
// program exits.
class OrvexApplication : public UApplication {
public:
    // The main window's title.
    static constexpr const char* MainTitle = "Quarrin Orvex";

    // The program's arguments (argv[0] the program) for launch.
    OrvexApplication(int argc, const char* const* argv, void* moduleHandle = nullptr);
    ~OrvexApplication() override;

    UString getWorkPath() override;
    UString getAppName() override;
    uptr<UResourceStore> createResourceStore() override;
    // Answers the process exit code.
    int launch() override;

    // The work folder for a program file, by the environment's variables (read
    // through `environment`): the program's folder with its trailing '/' when it
    // is named "orvex" and "setting.cfg" lies beside it, else XDG_DATA_HOME (or
    // HOME + "/.local/share") + "/Orvex"; empty when neither is set.
    static UString workPathFor(const UString& programPath,
                               const std::function<UString(const char* name)>& environment);
    // "Orvex (" + system name + "; " + architecture + "; " + "WOW64 " or
    // "WOW32 " + ")": the client's identification text (its user agent).
    static UString buildClientText(const UString& systemName, const UString& architecture);
    UString buildClientText();

    // Creates the main window and runs the message loop; the loop's result.
    int runMainWindow();

private:
    int m_argc;
    const char* const* m_argv;
};
