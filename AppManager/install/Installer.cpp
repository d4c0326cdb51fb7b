/*
 * Turns a request into an installer object through a table of maker functions, one slot per kind.
 * The table is filled with the built-in makers on first use; setMaker replaces a slot, and create
 * copies the slot's maker under the table's lock and calls the copy once the lock is released.
 * Event ids and log names come from plain switches that do not touch the table. The base class's
 * cancel only sets a flag, which a pipeline has to poll through isCancelled.
 */
#include "Installer.h"

#include "AppCloner.h"
#include "AppExporter.h"
#include "AppInstaller.h"
#include "AppLocalInstaller.h"
#include "AppUpgradeInstaller.h"
#include "OfflineChromeInstaller.h"
#include "SwitchJREInstaller.h"
#include "VPKDirInstaller.h"

#include <array>
#include <mutex>

namespace {

// The enumerators count up from 0 without gaps, so the last one plus one is the table's size: 7 +
// 1 = 8. A kind added after BrowserRuntime has to be named here, or its index would fall past the
// array.
constexpr size_t kKinds = static_cast<size_t>(InstallerKind::BrowserRuntime) + 1;

InstallerFactory::Maker builtInMaker(InstallerKind kind)
{
    switch (kind) {
    case InstallerKind::Install:
        return [](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<AppInstaller>(request.app, request.callback);
        };
    case InstallerKind::Local:
        return [](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<AppLocalInstaller>(request.app, request.callback);
        };
    case InstallerKind::PackageFolder:
        return [](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<VPKDirInstaller>(request.app, request.callback);
        };
    case InstallerKind::Upgrade:
        return [](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<AppUpgradeInstaller>(request.app, request.callback);
        };
    case InstallerKind::SwitchJre:
        return [](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<SwitchJREInstaller>(request.app, request.callback, request.useX64);
        };
    case InstallerKind::Export:
        return [](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<AppExporter>(request.app, request.exportFolder, request.includeAppData,
                                                 request.callback, request.completion);
        };
    case InstallerKind::Clone:
        return [](const InstallerRequest& request) -> uptr<Installer> {
            // A clone cannot start without the app it is made from; create hands this null on to
            // its caller.
            if (!request.source)
                return nullptr;
            return std::make_unique<AppCloner>(request.app, request.callback, request.source);
        };
    case InstallerKind::BrowserRuntime:
        return [](const InstallerRequest& request) -> uptr<Installer> {
            return std::make_unique<OfflineChromeInstaller>(request.app, request.callback);
        };
    default:
        // Becomes an empty Maker, which create tests for, as calling an empty std::function
        // throws.
        return nullptr;
    }
}

struct Makers {
    std::mutex lock;    // guards makers
    std::array<InstallerFactory::Maker, kKinds> makers;

    Makers()
    {
        for (size_t i = 0; i < kKinds; ++i)
            makers[i] = builtInMaker(static_cast<InstallerKind>(i));
    }
};

Makers& makers()
{
    // Built by the first call; the language lets only one thread do so while others wait.
    static Makers instance;
    return instance;
}

} // namespace

Installer::~Installer() = default;

bool Installer::cancel()
{
    cancelled.store(true);
    return true;
}

void InstallerFactory::setMaker(InstallerKind kind, Maker maker)
{
    Makers& all = makers();
    std::lock_guard lock(all.lock);
    // The kind indexes the array unchecked, so it must be one of the enumerators.
    all.makers[static_cast<size_t>(kind)] = maker ? std::move(maker) : builtInMaker(kind);
}

uptr<Installer> InstallerFactory::create(const InstallerRequest& request)
{
    Maker maker;
    {
        // Only the copying is locked: a maker that called create or setMaker itself would
        // otherwise lock this non-recursive mutex twice.
        Makers& all = makers();
        std::lock_guard lock(all.lock);
        maker = all.makers[static_cast<size_t>(request.kind)];
    }
    return maker ? maker(request) : nullptr;
}

int InstallerFactory::eventId(InstallerKind kind)
{
    switch (kind) {
    case InstallerKind::Upgrade: return 8;
    case InstallerKind::SwitchJre: return 17;
    case InstallerKind::Export: return 13;
    case InstallerKind::BrowserRuntime: return 18;
    default: return 5;
    }
}

const char* InstallerFactory::name(InstallerKind kind)
{
    switch (kind) {
    case InstallerKind::Install: return "install";
    case InstallerKind::Local: return "local folder";
    case InstallerKind::PackageFolder: return "package folder";
    case InstallerKind::Upgrade: return "upgrade";
    case InstallerKind::SwitchJre: return "runtime switch";
    case InstallerKind::Export: return "export";
    case InstallerKind::Clone: return "clone";
    case InstallerKind::BrowserRuntime: return "browser runtime";
    }
    return "install";
}
