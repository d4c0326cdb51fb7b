// A second program writing the stores and files of a data folder (its work folder),
// through the program's own writers: for the tests that kill a writer at random
// moments and then look at what is on disk, and of two writers on one file.
//
//   orvex_store_writer DATA write KIND COUNT
//       writes the KIND's file COUNT times (0: until it is killed), each time
//       something new, and prints n after the n-th write. KIND is one of "order"
//       ("apporder.xml"), "group" ("appgroup.xml"), "removed" ("app_rm"),
//       "category" ("temp/store/category"), "form" ("temp/form/formResult.xml")
//       and "descriptor" ("apps/shared/client.esc")
//   orvex_store_writer DATA removed-add PREFIX COUNT
//       adds PREFIX0 .. PREFIX(COUNT-1) to the list of removed apps
//   orvex_store_writer DATA move TARGET
//       prints "moving", then moves the work folder to TARGET as the settings page
//       asks for it; prints the answer's text when the move fails
//   orvex_store_writer DATA export PACKAGE BYTES
//       prints "exporting", then exports one app whose exporter leaves BYTES of
//       data in the package
// Exit code 0 when every step succeeded, 1 when one failed, 2 for bad arguments.
#include "App.h"
#include "AppCategoryView.h"
#include "AppContext.h"
#include "AppManager.h"
#include "AppOrderStore.h"
#include "DynFormView.h"
#include "Installer.h"
#include "MainController.h"
#include "UClass.h"
#include "Util.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>

namespace {

void announce(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

uptr<App> makeApp(const char* id)
{
    uptr<UObject> object = UClass::createObject(UString("App"));
    uptr<App> app(dynamic_cast<App*>(object.release()));
    app->setId(UString(id));
    return app;
}

// One write of the kind's file, its content told apart by n.
bool writeOnce(const std::string& kind, const UString& work, unsigned long n)
{
    const UString number = UString::format("%lu", n);
    if (kind == "order" || kind == "group") {
        AppOrderStore* store = AppOrderStore::getInstance();
        auto entry = std::make_shared<OrderInfo>();
        entry->id = UString("app");
        entry->x = static_cast<int32_t>(n % 100000);
        if (kind == "order") {
            store->clearOrders();
            store->setOrder(entry);
            return store->saveOrders();
        }
        entry->groupid = 1;
        entry->name = "group " + number;
        store->clearGroups();
        store->addToGroup(entry);
        return store->saveGroups();
    }
    if (kind == "removed") {
        addToRemovedAppsIn(work + "/app_rm", "http://h.example/apps/" + number);
        return true;
    }
    // Large enough that a kill often meets a write in the middle.
    const std::string filler(64 * 1024, static_cast<char>('a' + n % 26));
    if (kind == "category")
        return Util::writeFile("id" + number + ",name;" + UString(filler), AppCategoryView::getCachePath());
    if (kind == "form")
        return Util::writeFile("<form n=\"" + number + "\">" + UString(filler) + "</form>",
                               DynFormView::getFormResultPath());
    if (kind == "descriptor") {
        static uptr<App> app = makeApp("shared");
        Util::createDirectory(work + "/apps/shared");
        app->setVersion(number);
        app->setDescriptionEng(UString(filler));
        return app->saveClientDescriptor(work + "/apps/shared/client.esc");
    }
    return false;
}

// The exporter of one app: it leaves its data in the export folder and reports, as the
// real one does, so that the export packs it.
class FillingExporter : public Installer {
public:
    FillingExporter(InstallerRequest request, size_t bytes)
        : m_request(std::move(request))
        , m_bytes(bytes)
    {
    }
    bool run(bool) override
    {
        const UString folder = m_request.exportFolder + "/apps/" + m_request.app->getId();
        std::string data(m_bytes, '\0');
        std::mt19937 random(7);
        for (char& c : data)
            c = static_cast<char>(random());
        const bool written = Util::createDirectory(folder) && Util::writeFile(UString("<app/>"), folder + "/client.esc");
        FILE* out = std::fopen((folder + "/data.bin").c_str(), "wb");
        const bool filled = out && std::fwrite(data.data(), 1, data.size(), out) == data.size();
        if (out)
            std::fclose(out);
        return m_request.completion(m_request.app->getId(), written && filled);
    }

private:
    InstallerRequest m_request;
    size_t m_bytes;
};

int exportOne(const UString& package, size_t bytes)
{
    InstallerFactory::setMaker(InstallerKind::Export, [bytes](const InstallerRequest& request) -> uptr<Installer> {
        return std::make_unique<FillingExporter>(request, bytes);
    });
    uptr<App> app = makeApp("big");
    if (!AppManager::getInstance()->addApp(app, false))
        return 1;
    bool succeeded = false;
    announce("exporting");
    AppManager::getInstance()->exportApps({UString("big")}, package, false, [&succeeded](UBag& record) {
        if (record.get(UString("stage")).toInt() == 1)
            succeeded = record.get(UString("result")).toBool();
    });
    return succeeded ? 0 : 1;
}

// As the settings page asks for it: the answer's text, when the move is refused or
// fails, goes to the output.
int move(const UString& target)
{
    auto done = std::make_shared<std::promise<UValue>>();
    std::future<UValue> result = done->get_future();
    announce("moving");
    AppManager::getInstance()->asyncChangeWorkDir(target, [done](const UValue& value) { done->set_value(value); });
    const UValue value = result.get();
    if (value.kind() == UValue::Null)
        return 0;
    std::printf("%s\n", value.errorMessage().c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    AppContext context{UString(argv[1]), UString("storewriter")};
    const UString work = context.getWorkPath();
    const std::string mode = argv[2];
    if (mode == "write" && argc == 5) {
        const std::string kind = argv[3];
        const unsigned long count = std::strtoul(argv[4], nullptr, 10);
        // As the program does, the arrangement is read before it is saved: the store
        // replaces no file that its run has not read.
        if (kind == "order" || kind == "group") {
            AppOrderStore* store = AppOrderStore::getInstance();
            store->loadOrders();
            store->loadGroups();
        }
        for (unsigned long n = 1; count == 0 || n <= count; ++n) {
            if (!writeOnce(kind, work, n))
                return 1;
            std::printf("%lu\n", n);
            std::fflush(stdout);
        }
        return 0;
    }
    if (mode == "removed-add" && argc == 5) {
        const std::string prefix = argv[3];
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i)
            addToRemovedAppsIn(work + "/app_rm", UString(prefix + std::to_string(i)));
        return 0;
    }
    if (mode == "move" && argc == 4)
        return move(UString(argv[3]));
    if (mode == "export" && argc == 5)
        return exportOne(UString(argv[3]), std::strtoul(argv[4], nullptr, 10));
    return 2;
}
