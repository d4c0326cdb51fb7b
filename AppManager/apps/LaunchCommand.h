#pragma once

#include "UString.h"

#include <cstdint>
#include <utility>
#include <vector>

// How to run one start of an app: the program, its arguments as one command-line text,
// the working folder, and what the start path remembers of the execute entry. Built by
// App::buildLaunchCommand and the kinds' versions of it; owned by whoever asked.
//
// The arguments stay one text, as the command line is written and logged, but the
// program is never run through a shell: the text is split into separate arguments by
// the command-line rules (Util::splitCommandLine) and the program started with them.
class LaunchCommand {
public:
    // What shows a web page ("url" entries): the browser program of the work folder,
    // which takes an embedded page over shared memory; another browser, which takes
    // the address as an argument and shows it in a window of its own; or the
    // desktop's opener, which takes the address alone. NotAPage for other entries.
    enum class PageViewer { NotAPage, BrowserProgram, Browser, Opener };

    // Placeholder texts and what replaces them, applied in this order.
    using Placeholders = std::vector<std::pair<UString, UString>>;

    // The command as logged: the program (between double quotes when it holds a
    // blank), one blank, the arguments.
    UString commandLine() const;
    // commandLine() with every text of `secrets` masked: the only form that may be logged.
    UString commandLineForLog() const;

    // The program followed by the arguments split by the command-line rules. Each
    // placeholder is replaced inside the argument that holds it, after the split, so
    // a replacement (a user name, an address) stays inside its argument whatever
    // quotes or blanks it holds.
    std::vector<UString> argv(const Placeholders& placeholders = {}) const;

    // argv's arguments (without the program) written back as one text that splits
    // into exactly those arguments: what a process object is given to run.
    UString argumentsWith(const Placeholders& placeholders) const;

    // The text with the values of sign-on arguments hidden ("orvexKey=", "ssoKey=",
    // "ticket=", "token=", "accessToken=", "password=", "pwd=", the "sso:" of a sign-on
    // link, any case, each value up to the next '&', blank or quote becomes "***"): how
    // a command line or an activation argument may be logged or kept as the last
    // command. The program itself is given the text unchanged.
    static UString redact(const UString& text);

    UString program;
    UString arguments;
    UString workDir;
    // The file through which a warmed process reports its port; empty unless a kind fills it.
    UString warmPortFile;
    // Identifies the execute entry the command came from; 0 unless a kind fills it.
    int64_t entryTag = 0;
    // The execute entry's kind: "java", "url" or "exe".
    UString kind;
    bool warmable = false;
    PageViewer viewer = PageViewer::NotAPage;
    // Texts of the command that must never reach a log or a view: sign-on tickets, and
    // the caller's own program arguments, which may carry keys.
    std::vector<UString> secrets;
};
