#pragma once

#include "MPTool.h"

// The platform utility object on Linux.
class MPToolImpl : public MPTool {
public:
    UString getProgramPath() override;
    UString getProductVersion() override;
    UString getFileProductVersion(const UString& path) override;
    bool openUrlInBrowser(const UString& url, const UString& browser) override;
    bool openFolder(const UString& fileAddress) override;
    bool getBrowserCommand(const UString& url, const UString& browser, UString& program, UString& arguments,
                           bool useBrowserProgram, bool flashEdition) override;
    std::unique_ptr<UResourceStore> openResourcePackage(const UValue& package) override;
    bool setClipboardText(const UString& text) override;
    bool isImageAvailable(const UString& name) override;
    bool writeRegistry(const UString& name, const UValue& value, const UString& key) override;
    UValue readRegistry(const UString& name, const UString& key) override;
    UString getShortPath(const UString& path) override;
    std::function<void()> createSharedMemory(const void* data, UString& name) override;
    bool findInstalledBrowser(UString& program, UString& kind) override;
    bool canStartProgram(const UString& program) override;

    // The version text stored in a program file by its version marker; empty when none.
    static UString readVersionMarker(const UString& path);
    // The command template of a browser ("firefox", "chrome", "ie"): a registered
    // command first, then an installed browser found on PATH or by its desktop entry.
    static UString browserTemplate(const UString& browser, bool forOpening);
};
