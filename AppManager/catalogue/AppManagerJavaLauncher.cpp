// The Java launcher archive that Kirra clients are started through: it ships in the
// resource archive and is placed on disk before the first such start. And the clean-up
// of what the program set up on the desktop, when it is uninstalled.
#include "AppManager.h"

#include "AppContext.h"
#include "Log.h"
#include "MPUtil.h"
#include "Registry.h"
#include "ThreadPool.h"
#include "UCryptMD5.h"
#include "UResourceStore.h"
#include "Util.h"
#include "Utilities.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <random>

namespace {

struct LauncherArchive {
    std::mutex lock;    // guards path and serialises the extraction
    UString path;       // set once, when the file exists after an extraction
};

LauncherArchive& launcherArchive()
{
    static auto* archive = new LauncherArchive;
    return *archive;
}

// Whether the file holds exactly these bytes: same size, then same digest.
bool holdsBytes(const UString& file, const char* bytes, int size)
{
    if (Util::getPathType(file) != Util::PATH_FILE || Util::getFileSize(file) != size)
        return false;
    UString wanted, found;
    UCryptMD5().digestBytes(reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(size), wanted);
    return MPUtil::getFileMd5(file, found) == 32 && found == wanted;
}

// Writes the bytes beside the file and renames them over it, so that a client
// starting meanwhile finds the old archive or the new one, never a part.
void replaceFile(const UString& file, const char* bytes, int size)
{
    // Only an empty folder in the way goes; anything else stays and the rename fails.
    if (Util::getPathType(file) == Util::PATH_DIRECTORY)
        Util::deletePath(file);
    std::random_device random;
    const UString temporary = file + UString::format(".%08x.tmp", static_cast<unsigned>(random()));
    bool written = false;
    {
        std::ofstream out(temporary.str(), std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(bytes, size);
            out.flush();
            written = static_cast<bool>(out);
        }
    }
    if (!written || !Util::moveFile(temporary, file)) {
        ULOG_ERROR("The Java launcher archive could not be written to %s", file.c_str());
        Util::deletePath(temporary);
    }
}

} // namespace

UString AppManager::extractGJar()
{
    LauncherArchive& archive = launcherArchive();
    std::lock_guard hold(archive.lock);
    if (!archive.path.isEmpty())
        return archive.path;

    AppContext* context = AppContext::getInstance(true);
    UResourceStore* store = context->getResourceStore();
    std::unique_ptr<char[]> bytes;
    const int size = store ? store->read(UString("misc/g.jar"), bytes) : 0;
    if (size <= 0) {
        ULOG_ERROR("The resource archive holds no Java launcher archive");
        return archive.path;
    }

    UString folder = context->getWorkPath() + "/share";
    if (folder.isEmpty() || Util::getPathType(folder) == Util::PATH_NONE)
        Util::createDirectory(folder);
    folder = UString(Utilities::getShortPathName(folder.toWide()).c_str());
    const UString file = folder + "/.l";
    if (!holdsBytes(file, bytes.get(), size))
        replaceFile(file, bytes.get(), size);
    if (Util::getPathType(file) != Util::PATH_NONE)
        archive.path = file;
    return archive.path;
}

void AppManager::asyncExtractGJar()
{
    if (ThreadPool* pool = AppContext::getInstance(true)->getThreadPool())
        pool->post([] { extractGJar(); });
}

void AppManager::cleanUpOnUninstall()
{
    addAppUsageRecord(3, UString(), 0, 0);
    MPUtil::removeStartMenuFolder();
    MPUtil::setAutoStart(false);
    // The scheme and the associations below the user's classes (the store keeps their
    // desktop entries, MIME types and default handlers in step with the keys).
    for (const char* name : {"orvex", ".esc", ".escr"}) {
        if (Registry::instance().createKey(HKEY_CURRENT_USER, "Software\\Classes"))
            MPUtil::deleteRegistryTree(HKEY_CURRENT_USER, UString("Software\\Classes\\") + name);
        else
            MPUtil::deleteRegistryTree(HKEY_CLASSES_ROOT, UString(name));
    }
    // The empty key is part of every working folder: every user's app shortcuts go.
    MPUtil::removeAppShortcuts(std::nullopt, UString());
}
