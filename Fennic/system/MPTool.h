#pragma once

#include "Registry.h"
#include "UString.h"
#include "UValue.h"

#include <functional>
#include <memory>

class UResourceStore;

// The platform utility object: questions about the running program and the
// few platform services the rest of the system needs now and then. One
// instance exists from static initialisation on; any thread may call it.
class MPTool {
public:
    // Bytes of the shared-memory block handed to the browser program.
    static constexpr size_t SharedMemorySize = 6796;

    static MPTool* instance();

    virtual ~MPTool() = default;
    // The running program's full path with '/' separators; computed once.
    virtual UString getProgramPath() = 0;
    // The program's product version without blanks; empty when there is none.
    virtual UString getProductVersion() = 0;
    // The product version stored in another program file, trimmed; empty when none.
    virtual UString getFileProductVersion(const UString& path) = 0;
    // Starts the named browser ("firefox", "chrome", "ie", "edge", any case) on an
    // http or https address; other names use the default handler.
    virtual bool openUrlInBrowser(const UString& url, const UString& browser) = 0;
    // Shows a local folder, given as a "file://" address, with the desktop's
    // opener; false for any other address.
    virtual bool openFolder(const UString& fileAddress) = 0;
    // The program and arguments that show an http or https address in the named
    // browser, or in the browser program of the work folder. `arguments` carries
    // extra arguments in. False for an unknown name or another kind of address,
    // with both outputs unchanged.
    virtual bool getBrowserCommand(const UString& url, const UString& browser, UString& program,
                                   UString& arguments, bool useBrowserProgram, bool flashEdition) = 0;
    // An int value opens the program's embedded archive of that id (null when
    // missing); any other value is a base folder.
    virtual std::unique_ptr<UResourceStore> openResourcePackage(const UValue& package) = 0;
    virtual bool setClipboardText(const UString& text) = 0;
    // True when the image cache can load the image with a height above 0
    // (UImageManager::canLoadImage: the image is not decoded when its file tells).
    virtual bool isImageAvailable(const UString& name) = 0;
    // Per-user values under makeRegistryKeyPath(key): strings, int32 and byte
    // buffers (a pointer to a UBuffer); a null value deletes.
    virtual bool writeRegistry(const UString& name, const UValue& value, const UString& key) = 0;
    virtual UValue readRegistry(const UString& name, const UString& key) = 0;
    // The path with '/' separators (paths have no short form here).
    virtual UString getShortPath(const UString& path) = 0;
    // A new shared-memory block "QVTM.<n>" holding SharedMemorySize bytes of data.
    // `name` gets the decimal n; the answer releases the block (once). On failure
    // the name is empty and the answer does nothing.
    virtual std::function<void()> createSharedMemory(const void* data, UString& name) = 0;
    // A browser installed on this machine, for pages that have no browser program of
    // the work folder to open in: a Chromium-family browser first, then Firefox, each
    // looked for on PATH and then by its desktop entry. `program` gets its path and
    // `kind` "chrome" or "firefox"; false, with both unchanged, when there is none.
    virtual bool findInstalledBrowser(UString& program, UString& kind) = 0;
    // The program can be started: an executable file, or a bare name found on PATH.
    virtual bool canStartProgram(const UString& program) = 0;

    // Command lines of browsers, as the registered command templates build them.
    // The template with the address (and extra arguments) put in.
    static UString buildBrowserCommand(const UString& commandTemplate, const UString& extra, const UString& address);
    // Splits a command into its program and arguments. Without a closing quote or
    // blank the whole command is the program, unless `requireEnd` is set, where
    // the answer is then false.
    static bool splitBrowserCommand(const UString& command, UString& program, UString& arguments, bool requireEnd);
};

// One registry value of any root: a string, an int32, or a pointer to the one
// process-wide byte buffer (valid until the next read of a byte value); null
// when missing or of another type.
UValue readRegistryValue(RegistryRoot root, const UString& subKey, const UString& name);
bool writeRegistryValue(RegistryRoot root, const UString& subKey, const UString& name, const UValue& value);
// "SOFTWARE\Quarrin\" + key for a bare key name; a key with '\' or '/' as it is.
UString makeRegistryKeyPath(const UString& key);
