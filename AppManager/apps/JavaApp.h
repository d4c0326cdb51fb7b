#pragma once

#include "App.h"
#include "JavaArgsInfo.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// A Java desktop client: its "java" execute entries run the entry's main class on a
// Java runtime with memory options, JVM options and a class path, all read from the
// descriptor into a JavaArgsInfo per entry.
//
// The descriptor's "java" element carries, beyond the entry itself: "classpath"
// children (the "resource" attribute, else the text), the Java home ("jrepath"
// attribute, else child), the JVM options ("jvm" of "args"), the installed copy's
// "autowarm" (of "args") and the heap sizes ("max", "min", "perm" of "memory": MB or
// an expression over "{TotalPhys}" and "{AvailPhys}").
//
// The runtime is "bin/java" of the Java home the entry names (its placeholder for the
// work folder put back, an old work folder rebased onto the current one), else of an
// installed runtime, else "java" on the search path. Options the chosen runtime refuses
// are left out of the command. No lock and no state of its own.
class JavaApp : public App {
    U_DECLARE_CLASS(JavaApp)
public:
    static UObject* create();

    // Beside the named properties, the JVM options, heap sizes and program arguments
    // of the other app's Java entries, position by position, when both apps have the
    // same number of entries.
    void copyProperties(UObject* other) override;
    // With `create`, a "java" entry without arguments gets an empty Java record.
    ArgsInfo* getArgsInfo(int startFlags, bool create) override;
    UString getIconName() override;
    // Null unless the flags choose a "java" entry. embedMode is not used.
    uptr<LaunchCommand> buildLaunchCommand(int startFlags, const UString& argsOverride,
                                           const UString& extraArgs, int embedMode) override;
    UXmlNode* writeArgs(ExecuteInfo* entry, UXmlNode* profile) override;
    // A Java record for every kind of execute element, or none when it would carry
    // nothing (no class path, Java home, arguments, memory element or warm choice).
    uptr<ArgsInfo> readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy) override;

    // Every entry named by the record (else the app's "jar" resources) resolved against
    // baseDir, then the descriptor's own "-cp" value, then "."; joined by ':'.
    virtual UString getClasspath(JavaArgsInfo* args, const UString& baseDir);
    // That class path from its parts: the entries (else the "jar" resources' files),
    // and the "-cp" value of the options text.
    static UString joinClasspath(const std::vector<UString>& entries,
                                 const std::vector<uptr<ResourceEntry>>& resources, const UString& baseDir,
                                 const UString& options);
    // " -Xmx%dM -Xms%dM -XX:MaxPermSize=%dM", or empty when the figures are too small.
    virtual UString getMemoryArgs(JavaArgsInfo* args);
    // The record's JVM options without "-cp" and its value and/or the memory options.
    virtual UString filterJvmArgs(JavaArgsInfo* args, bool dropClasspath, bool dropMemory);
    // Heap, initial heap and permanent generation in MB from the machine's memory.
    virtual void getDefaultMemory(uint32_t& max, uint32_t& min, uint32_t& perm);
    // The record of the chosen profile's first "java" entry; with `create` such an
    // entry without one gets an empty record.
    virtual JavaArgsInfo* getJavaArgs(bool create);
    // The Java home of a launch (null args: those of getJavaArgs). With `fallback`, a
    // home that does not exist gives way to an installed runtime's. May be empty.
    virtual UString getJavaHome(JavaArgsInfo* args, bool fallback);
    // The home of an installed Java of that version (empty: any).
    virtual UString findSystemJavaHome(const UString& version);
    // "<home>/bin/java" (an empty home: the launch's own), or "java" without any home.
    virtual UString getJavaExecutable(const UString& javaHome);
    // The MB of a heap text: placeholders filled, a trailing "m"/"M" dropped, then
    // evaluated; defaultValue when that fails, gives 0 or less, or gives more than an
    // int holds (logged).
    virtual int expandMemoryPlaceholders(const UString& text, int defaultValue);

    // The auto-warm value of the same entry in the installed copy of the descriptor
    // ("app.esc" of the install folder); only its first profile counts. -1 when none.
    int readInstalledAutoWarm(int profileIndex, int execIndex);

    // The downloadable runtime archive for a requested version ("1.5", "1.6", "1.7"
    // or empty, "1.8", matched by prefix) and its full version. False, with both left
    // alone, for any other version.
    static bool getJreDownload(const UString& requestedVersion, bool x64, UString& url, UString& fullVersion);

    // Whether an entry's main class can be the one argument it stands for: not empty,
    // not an option (a leading '-' would load an agent or run a jar), without blanks,
    // quotes or control characters (which would add arguments). A refusal is logged.
    static bool acceptsMainClass(const UString& appId, const UString& mainClass);
    // A part of a command line (JVM options, program arguments) that cannot take the
    // parts after it: as it is when it closes the quotes it opens, else read by the
    // command-line rules and written back one argument each, so that a quote it leaves
    // open closes at its own end, not after the embedding arguments. Such a part is
    // logged by its name (its text may hold secrets).
    static UString withQuotesClosed(const UString& appId, const char* part, const UString& text);

    // The command line without one option and its value. Unlike Util::removeArg, an
    // option that is the whole text leaves an empty text.
    static UString withoutOption(const UString& commandLine, const char* option, bool attached);

    // Where the physical memory figures come from: total MB, and available MB into the
    // argument. Tests give fixed figures; null restores the machine's.
    using MemoryStatus = std::function<uint32_t(uint32_t* available)>;
    static void setMemoryStatus(MemoryStatus status);

protected:
    // Reads the Java parts of an execute element into a record (Kirra apps fill
    // their own kind of record); true when the element has a "memory" child.
    bool readJavaArgs(JavaArgsInfo& record, UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy);
    // A new empty record of the kind this class keeps for "java" entries.
    virtual uptr<JavaArgsInfo> makeJavaArgs();
    // The entry's Java record: the one it has, or a new one of makeJavaArgs that keeps
    // the command line of a plain record it had.
    JavaArgsInfo* ensureJavaArgs(ExecuteInfo& entry);
    // The execute entries of the chosen profiles of this app and of another of that
    // class, position by position (this app's first); none unless both profiles have as
    // many entries.
    std::vector<std::pair<ExecuteInfo*, ExecuteInfo*>> matchingEntries(UObject* other, UClass* kind);
    // The heap sizes, JVM options and program arguments, the figures an app copies.
    static void copyJavaFigures(JavaArgsInfo& to, const JavaArgsInfo& from);
    // The physical memory: total MB, available MB into the argument.
    static uint32_t memoryStatus(uint32_t* available);
};
