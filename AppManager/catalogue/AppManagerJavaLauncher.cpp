// The Java launcher archive that Kirra clients are started through: it ships in the
// resource archive and is placed on disk before the first such start.
#include "AppManager.h"

#include "AppContext.h"
#include "UResourceStore.h"
#include "Util.h"
#include "Utilities.h"

#include <fstream>
#include <memory>
#include <mutex>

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
    if (size <= 0)
        return archive.path;

    UString folder = context->getWorkPath() + "/share";
    if (folder.isEmpty() || Util::getPathType(folder) == Util::PATH_NONE)
        Util::createDirectory(folder);
    folder = UString(Utilities::getShortPathName(folder.toWide()).c_str());
    const UString file = folder + "/.l";

    // Only the size tells an old archive from the one this program carries.
    if (Util::getPathType(file) == Util::PATH_NONE || Util::getFileSize(file) != size) {
        Util::deletePath(file);
        std::ofstream out(file.str(), std::ios::binary | std::ios::trunc);
        if (out)
            out.write(bytes.get(), size);
    }
    if (Util::getPathType(file) != Util::PATH_NONE)
        archive.path = file;
    return archive.path;
}
