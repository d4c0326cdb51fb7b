// The plug-in kind: its descriptor "ext.esc", its folders and icon, its native library
// with the host's twelve services, and its launch command.
#include "CatalogueTestSupport.h"

#include "JavaArgsInfo.h"
#include "OrvexImp.h"
#include "Plugin.h"
#include "UXmlDocument.h"

#include "../peers/plugins/PluginProbe.h"

#include <fstream>

using namespace catalogue_test;

namespace {

// Reads descriptor texts into `Plugin` objects and compares what the plug-in answers with what the
// text said. This helper takes over the object made for the kind "Plugin" and narrows it with an
// unchecked cast; `loaded` receives whether the text was accepted. The folder and icon tests do
// without a descriptor and set id, path and icon directly. The native tests copy a peer library
// into a plug-in's folder, load it with a `PluginProbe` and read there what its init saw. A
// `RecordingWindow` bound to `OrvexImp` takes the main window's place, and `TearDown` unbinds it.
uptr<Plugin> pluginFromText(const std::string& text, bool* loaded = nullptr)
{
    uptr<App> app = app_test::appFromText(text, "Plugin", loaded);
    return uptr<Plugin>(static_cast<Plugin*>(app.release()));
}

// The texts differ from element to element, so a value that lands in the wrong property is
// noticed. The first description has no language and counts as Hans, and "EN" is written in
// capitals to show that case does not matter.
const char* const kFullDescriptor = R"(<ext codebase="http://host/ext/" onbuild="1">
  <id>mailer</id>
  <name>Mailer</name>
  <displayname lang="zh-Hans">Hans name</displayname>
  <displayname lang="en">Eng name</displayname>
  <displayname lang="zh-Hant">Hant name</displayname>
  <description>Hans text</description>
  <description lang="EN">Eng text</description>
  <exttype>java</exttype>
  <entrypoint>login</entrypoint>
  <extcategory>KIRRA65</extcategory>
  <category>tools</category>
  <icon href="http://host/ext/mail.png"/>
  <address>http://host/mail</address>
  <apparg command="open" parameter="--fast"/>
  <resources><jar href="http://host/ext/lib/a.jar"/><jar href="b.jar" file="lib/b.jar"/></resources>
  <start><profile><java main="p.Main"><args jvm="-Dx=1"/></java></profile></start>
</ext>)";

using PluginDescriptor = app_test::CatalogueTest;

TEST_F(PluginDescriptor, EveryElementReachesItsProperty)
{
    // Set before the descriptor is read: under English the plain name element is expected in
    // NameEng.
    app_test::setLanguage("English");
    bool loaded = false;
    uptr<Plugin> plugin = pluginFromText(kFullDescriptor, &loaded);
    ASSERT_TRUE(loaded);
    // The id is expected twice, as Id and as Appid, while the other properties each have an
    // element or attribute of their own.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"NameEng", "Mailer"},           {"DisplayNameHans", "Hans name"},   {"DisplayNameEng", "Eng name"},
        {"DisplayNameHant", "Hant name"}, {"DescriptionHans", "Hans text"},  {"DescriptionEng", "Eng text"},
        {"Id", "mailer"},                {"Appid", "mailer"},                {"ExtType", "java"},
        {"EntryPoint", "login"},         {"ExtCategory", "KIRRA65"},         {"Category", "tools"},
        {"Codebase", "http://host/ext/"}, {"Icon", "http://host/ext/mail.png"}, {"Address", "http://host/mail"},
        {"AppArg", "open"},              {"AppParameter", "--fast"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(plugin->getAttribute(UString(key)).toString().str(), value) << key;
    // The kind and the descriptor's category are separate values: `getCategory` answers "Plugin"
    // while the Category property holds "tools".
    EXPECT_EQ(plugin->getCategory(), "Plugin");
    // Nothing in the descriptor asks for this; a plug-in is internal by its kind.
    EXPECT_TRUE(plugin->getInternal());
    EXPECT_TRUE(plugin->getOnbuild());
    // The resources are the plug-in's own; App's list stays empty.
    ASSERT_EQ(plugin->getPluginResources().size(), 2u);
    EXPECT_EQ(plugin->getPluginResources()[1]->file, "lib/b.jar");
    EXPECT_TRUE(plugin->getResources().empty());
    ASSERT_NE(plugin->getExecuteInfo(0), nullptr);
    EXPECT_EQ(plugin->getExecuteInfo(0)->main, "p.Main");
}

TEST_F(PluginDescriptor, DisplayNamesFollowTheLanguageUpperCased)
{
    // The language is matched regardless of case. No language at all means Hans, while an unknown
    // one such as "fr" ends up in Hant, so the two fallbacks differ.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "DisplayNameHans"},        {" lang=\"zh-hans\"", "DisplayNameHans"}, {" lang=\"EN\"", "DisplayNameEng"},
        {" lang=\"en\"", "DisplayNameEng"}, {" lang=\"zh-Hant\"", "DisplayNameHant"}, {" lang=\"fr\"", "DisplayNameHant"},
    };
    for (const auto& [attribute, property] : cases) {
        SCOPED_TRACE(attribute);
        uptr<Plugin> plugin =
            pluginFromText("<ext><id>p</id><displayname" + attribute + ">shown</displayname></ext>");
        EXPECT_EQ(plugin->getAttribute(UString(property)).toString(), "shown");
    }
}

TEST_F(PluginDescriptor, FallbacksOfCategoryAddressAndResources)
{
    // Leaves out the category and address elements on purpose. The type element then fills
    // Category, and the codebase serves as the address.
    uptr<Plugin> plugin = pluginFromText(
        R"(<ext codebase="http://host/c/"><id>p</id><type>kind</type><resources><jar href="a.jar"/></resources></ext>)");
    EXPECT_EQ(plugin->getAttribute(UString("Category")).toString(), "kind");
    EXPECT_EQ(plugin->getCategory(), "Plugin");
    EXPECT_EQ(plugin->getAddress(), "http://host/c/");
    // Read again with an empty resource list: the earlier list stays.
    uptr<UXmlDocument> again = UXmlDocument::create();
    ASSERT_TRUE(again->parse(UString("<ext><id>p</id><resources/></ext>")));
    // Loads into the same object a second time. One resource afterwards shows that the empty list
    // neither cleared the earlier entry nor doubled it.
    EXPECT_TRUE(plugin->load(again->getRoot()));
    ASSERT_EQ(plugin->getPluginResources().size(), 1u);
    EXPECT_EQ(plugin->getPluginResources()[0]->href, "a.jar");
}

TEST_F(PluginDescriptor, IsNoAppToTheClassRegistry)
{
    // In C++ a plug-in derives from `App`, as the cast in `pluginFromText` needs, but the class
    // registry does not say so. Code that asks `isKindOf` for "App" therefore passes plug-ins by.
    uptr<Plugin> plugin = pluginFromText("<ext><id>p</id></ext>");
    EXPECT_FALSE(plugin->isKindOf(UClass::forName(UString("App"))));
    EXPECT_TRUE(plugin->isKindOf(UClass::forName(UString("Plugin"))));
    EXPECT_TRUE(plugin->isKindOf(UClass::forName(UString("UModel"))));
}

TEST_F(PluginDescriptor, IdsAndNamesOfMoreThanOneSegmentAreRefused)
{
    // Id and name both end up as parts of file paths, the id in the plug-in's folder and the name
    // in that of its library, so a separator in either would lead somewhere else.
    for (const char* body : {"<id>../up</id><name>n</name>", "<id>a/b</id>", "<id>p</id><name>../n</name>",
                             "<id>p</id><name>a/b</name>"}) {
        SCOPED_TRACE(body);
        // Starts as true, so that the false expected below has to come from the refused load.
        bool loaded = true;
        pluginFromText(std::string("<ext>") + body + "</ext>", &loaded);
        EXPECT_FALSE(loaded);
    }
}

using PluginFolders = app_test::WorkFolderTest;

TEST_F(PluginFolders, InstallFolderIsPathOnlyBelowThePluginRoot)
{
    const std::string root = (work / "exts").string();
    // A path counts only if it lies strictly below the root once it is resolved. "/elsewhere" +
    // root + "/x" merely contains the root, root + "/../outside" starts with it but leaves it, and
    // the root itself is not below itself. These fall back to the root plus the id, here root +
    // "/p".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {root + "/mine", root + "/mine"},
        {root + "/a/b", root + "/a/b"},
        {"/elsewhere/x", root + "/p"},
        {"/elsewhere" + root + "/x", root + "/p"},
        {root + "/../outside", root + "/p"},
        {root, root + "/p"},
        {"", root + "/p"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        // Not listed with the manager, so its own path and id alone decide the result.
        Plugin plugin;
        plugin.setId(UString("p"));
        plugin.setPath(UString(path));
        EXPECT_EQ(plugin.getInstallDir().str(), expected);
    }
    // Another listed plug-in of the same id decides.
    auto listed = std::make_unique<Plugin>();
    listed->setId(UString("p"));
    listed->setPath(UString(root + "/listed"));
    ASSERT_TRUE(manager()->addPlugin(listed));
    // Has no path of its own and would fall back to root + "/p"; the listed plug-in with the same
    // id takes precedence over that.
    Plugin other;
    other.setId(UString("p"));
    EXPECT_EQ(other.getInstallDir().str(), root + "/listed");
}

TEST_F(PluginFolders, IconPaths)
{
    const std::string downloads = (work / "downloads").string();
    test_files::writeBytes(work / "own" / "present.png", "png");
    const std::string present = (work / "own" / "present.png").string();
    struct Case {
        std::string icon;
        std::string path;
        bool download;
        std::string expected;
    };
    // A built-in name and an existing file come back unchanged. Otherwise the last segment of the
    // icon is looked for in the plug-in's folder, or in downloads under the id when no path is
    // set: "missing.png" becomes downloads + "/p/missing.png". Unlike the install folder, the path
    // need not lie below exts. A last segment of ".." names no file and gives an empty path.
    const std::vector<Case> cases = {
        {"builtin_icon", "", true, "builtin_icon"},
        {present, "", true, present},
        {"missing.png", "", false, downloads + "/p/missing.png"},
        {"http://host/x/missing.png", (work / "own").string(), false, (work / "own").string() + "/missing.png"},
        {"ftp://host/x/other.png", (work / "own").string(), true, (work / "own").string() + "/other.png"},
        {"http://host/x/..", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        Plugin plugin;
        plugin.setId(UString("p"));
        plugin.setPath(UString(c.path));
        plugin.setIcon(UString(c.icon));
        // The answer is the place where the icon belongs, whether or not a file is there, so a
        // caller cannot take a path as proof that the icon exists.
        EXPECT_EQ(plugin.getIconPath(c.download).str(), c.expected);
    }
    // Only http and https are fetched.
    EXPECT_FALSE(std::filesystem::exists(work / "own" / "other.png"));
}

TEST_F(PluginFolders, AMissingIconIsFetchedIntoThePluginsFolder)
{
    DescriptorServer server;
    ASSERT_TRUE(server.ok());
    server.put("icons/mail.png", pngBytes());
    // No path is set, so the fetched icon is expected in downloads under the id, in a folder that
    // the test does not create itself.
    Plugin plugin;
    plugin.setId(UString("p"));
    plugin.setIcon(UString(server.url("icons/mail.png")));
    const std::string expected = (work / "downloads" / "p" / "mail.png").string();
    EXPECT_EQ(plugin.getIconPath(true).str(), expected);
    EXPECT_EQ(test_files::readBytes(expected), pngBytes());
    // A failed fetch leaves no file.
    plugin.setIcon(UString(server.url("icons/gone.png")));
    // Nothing was put on the server under this name. The path is returned all the same, and the
    // check below tells a failed fetch from a successful one.
    EXPECT_EQ(plugin.getIconPath(true).str(), (work / "downloads" / "p" / "gone.png").string());
    EXPECT_FALSE(std::filesystem::exists(work / "downloads" / "p" / "gone.png"));
}

} // namespace

namespace {

// A main window that records each service asked of it and calls every callback back
// with the operation's number.
class RecordingWindow : public OrvexWndInterface {
public:
    // One text per call, in order of arrival, with the arguments included, so a single comparison
    // covers order, count and values.
    std::vector<std::string> calls;

    // Stores whether there was a view and not its address, which would change from run to run: a
    // null view with flag 7 reads "pushView 0 7".
    bool pushView(UView* view, int flag) override
    {
        calls.push_back("pushView " + std::to_string(view != nullptr) + " " + std::to_string(flag));
        return true;
    }
    bool restorePreviousTab() override
    {
        calls.push_back("restorePreviousTab");
        return true;
    }
    void forgetPreviousTab() override { calls.push_back("forgetPreviousTab"); }
    bool isAppBusy(void*) override
    {
        calls.push_back("isAppBusy");
        return true;
    }
    // The callback runs before this method returns. The codes are therefore in the probe as soon
    // as the load is done, and the test needs no waiting.
    void loginAsync(const UString& account, const UString& password, TextCallback callback) override
    {
        calls.push_back("loginAsync " + account.str() + " " + password.str());
        callback(5, UString());
    }
    // Answers -2 and a message of its own, which cannot be confused with the -1 that the host
    // gives when no window is bound.
    int parseLoginResponse(const UString& reply, UString& message) override
    {
        calls.push_back("parseLoginResponse " + reply.str());
        message = UString("parsed");
        return -2;
    }
    void afterLogin(int result, const UString& account) override
    {
        calls.push_back("afterLogin " + std::to_string(result) + " " + account.str());
    }
    void callRestAsync(const UString& path, const Parameters& parameters, RestCallback callback) override
    {
        calls.push_back("callRestAsync " + path.str() + " " + parameters.at(UString("key")).str());
        callback(8, UString());
    }
    UString formatErrorText(const UString& key, int code) override
    {
        calls.push_back("formatErrorText " + key.str() + " " + std::to_string(code));
        return UString("formatted");
    }
    void dynamicLoginAsync(const UString& account, const UString& password, ResultCallback callback) override
    {
        calls.push_back("dynamicLoginAsync " + account.str() + " " + password.str());
        callback(10);
    }
    void sendSmsCodeAsync(const UString& contact, const UString& captcha, const UString& captchaKey,
                          const UString& type, UString validateUser, TextCallback callback) override
    {
        calls.push_back("sendSmsCodeAsync " + contact.str() + " " + captcha.str() + " " + captchaKey.str() + " "
                        + type.str() + " " + validateUser.str());
        callback(11, UString());
    }
    // Has two results, the address as return value and the stamp through the reference, and the
    // probe is checked for both.
    UString getCaptchaImageUrl(UString& timeStamp) override
    {
        calls.push_back("getCaptchaImageUrl");
        timeStamp = UString("1234");
        return UString("http://captcha");
    }
};

std::string peerLibrary(const char* name)
{
    return std::string(ORVEX_PEER_DIR) + "/" + name + ".so";
}

// Builds plug-in folders with real libraries in them and owns the plug-ins for the length of a
// test, so `makePlugin` can hand out plain pointers.
class NativePlugins : public app_test::WorkFolderTest {
protected:
    // A plug-in named `name` in exts/<folder>, its library placed as
    // exts/<folder>/<name>/<name>.so (none when `library` is null).
    Plugin* makePlugin(const std::string& folder, const std::string& name, const char* library = "orvex_test_plugin")
    {
        const std::filesystem::path path = work / "exts" / folder;
        std::filesystem::create_directories(path / name);
        if (library)
            std::filesystem::copy_file(peerLibrary(library), path / name / (name + ".so"),
                                       std::filesystem::copy_options::overwrite_existing);
        // The vector holds owning pointers, so the address returned here stays valid when a later
        // call makes the vector grow.
        plugins.push_back(std::make_unique<Plugin>());
        Plugin* plugin = plugins.back().get();
        plugin->setId(UString(folder));
        // The loader looks for the library under this name while the id is the folder's name;
        // tests that give the two different values would notice if they were mixed up.
        plugin->setNameHans(UString(name));
        plugin->setPath(test_files::u(path));
        return plugin;
    }
    void TearDown() override
    {
        // The bound window is a local of the test and already gone at this point. Left bound, the
        // host would keep a pointer to a dead object into the next test.
        OrvexImp::bindWindow(nullptr);
        WorkFolderTest::TearDown();
    }

    std::vector<uptr<Plugin>> plugins;
};

TEST_F(NativePlugins, InitRunsOnceAndItsAnswerIsKept)
{
    Plugin* plugin = makePlugin("mail", "Mailer");
    PluginProbe probe;
    probe.answer = 1;
    EXPECT_EQ(plugin->loadNativePlugin(&probe), 1);
    EXPECT_NE(plugin->getModule(), nullptr);
    // A second run of init would now answer 7 and raise the call count. The kept 1 and the single
    // call show that the first answer is reused.
    probe.answer = 7;
    EXPECT_EQ(plugin->loadNativePlugin(&probe), 1);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(plugin->getInitResult(), 1);
    // Init is told the folder that holds the library, one level below the install folder.
    EXPECT_EQ(probe.basePath.str(), (work / "exts" / "mail" / "Mailer").string());
    // These compare addresses: the plug-in gets the program's own shared objects, not copies made
    // for it.
    EXPECT_EQ(probe.context, AppContext::getInstance(true));
    EXPECT_EQ(probe.ui, BaseUI::current());
    EXPECT_EQ(probe.host, OrvexImp::current());
    EXPECT_NE(probe.host, nullptr);
}

TEST_F(NativePlugins, ALibraryWithoutInitAnswersZeroAndIsNeverCalled)
{
    Plugin* plugin = makePlugin("quiet", "Quiet", "orvex_test_plugin_noinit");
    PluginProbe probe;
    // 0 means loaded but without an init, as opposed to the -1 for a library that was not loaded
    // at all; the module is set here.
    EXPECT_EQ(plugin->loadNativePlugin(&probe), 0);
    EXPECT_NE(plugin->getModule(), nullptr);
    EXPECT_EQ(plugin->loadNativePlugin(&probe), 0);
    EXPECT_EQ(probe.calls, 0);
}

TEST_F(NativePlugins, MissingOrRefusedLibrariesAnswerMinusOne)
{
    // The cases each set up one plug-in; -1 on every call, nothing loaded, "init" never run.
    const std::vector<std::pair<const char*, std::function<Plugin*()>>> cases = {
        {"missing file", [&] { return makePlugin("missing", "Missing", nullptr); }},
        {"name of two segments",
         [&] {
             Plugin* plugin = makePlugin("two", "Two");
             // The library was placed under the proper name before this, so the changed name is
             // the sole reason for the refusal.
             plugin->setNameHans(UString("../two/Two"));
             return plugin;
         }},
        {"folder outside the plug-in root",
         [&] {
             Plugin* plugin = makePlugin("outside", "Outside");
             const std::filesystem::path moved = root / "outside";
             // Moves the folder together with its library, which leaves a complete plug-in in the
             // wrong place.
             std::filesystem::rename(work / "exts" / "outside", moved);
             plugin->setPath(test_files::u(moved));
             return plugin;
         }},
        {"library linked from outside",
         [&] {
             Plugin* plugin = makePlugin("linked", "Linked", nullptr);
             std::filesystem::copy_file(peerLibrary("orvex_test_plugin"), root / "elsewhere.so");
             // The link has the expected name in the expected folder, so a check of the path's
             // text would accept it; the refusal needs the link's target to be resolved.
             std::filesystem::create_symlink(root / "elsewhere.so", work / "exts" / "linked" / "Linked" / "Linked.so");
             return plugin;
         }},
        {"folder writable by its group",
         [&] {
             Plugin* plugin = makePlugin("shared", "Shared");
             // Adds the right to the folder and leaves the library alone, since whoever may write
             // to a folder can replace the files in it.
             std::filesystem::permissions(work / "exts" / "shared" / "Shared", std::filesystem::perms::group_write,
                                          std::filesystem::perm_options::add);
             return plugin;
         }},
        {"library writable by others",
         [&] {
             Plugin* plugin = makePlugin("open", "Open");
             // The reverse of the case before: the folder keeps its rights and the file itself can
             // be written by others.
             std::filesystem::permissions(work / "exts" / "open" / "Open" / "Open.so",
                                          std::filesystem::perms::others_write, std::filesystem::perm_options::add);
             return plugin;
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        Plugin* plugin = make();
        PluginProbe probe;
        EXPECT_EQ(plugin->loadNativePlugin(&probe), -1);
        // Asked again because a successful answer is kept between calls; a failure has to stay a
        // failure and must not turn into a 0 or a half-loaded module.
        EXPECT_EQ(plugin->loadNativePlugin(&probe), -1);
        EXPECT_EQ(plugin->getModule(), nullptr);
        EXPECT_EQ(probe.calls, 0);
    }
}

TEST_F(NativePlugins, WithoutAWindowTheHostAnswersItsDefaults)
{
    app_test::setLanguage("English");
    PluginProbe probe;
    // Loading does not depend on a window. Init runs to its end and answers 1, although it finds
    // no window behind the services it calls.
    EXPECT_EQ(makePlugin("lone", "Lone")->loadNativePlugin(&probe), 1);
    EXPECT_EQ(OrvexImp::current()->getWindow(), nullptr);
    EXPECT_FALSE(probe.pushed);
    EXPECT_FALSE(probe.restored);
    EXPECT_FALSE(probe.busy);
    EXPECT_EQ(probe.parsed, -1);
    // Without a window the host translates the key itself, so English is set first and the
    // expected text is looked up in the same way.
    EXPECT_EQ(probe.errorText, ULocalization::tr(UString("CollectingOK")));
    EXPECT_TRUE(probe.captchaUrl.isEmpty());
    // The requests that take a callback drop it when there is no window, so a plug-in cannot count
    // on being called back.
    EXPECT_TRUE(probe.callbackCodes.empty());
}

TEST_F(NativePlugins, TheTwelveServicesReachTheWindowInTheirOrder)
{
    RecordingWindow window;
    // Has to come before the load, because the library calls the services from within its init.
    OrvexImp::bindWindow(&window);
    PluginProbe probe;
    EXPECT_EQ(makePlugin("chatty", "Chatty")->loadNativePlugin(&probe), 1);
    // The whole list is compared, so a service that is skipped, repeated or called out of turn
    // fails the test, as does an argument passed in the wrong place.
    EXPECT_EQ(window.calls, (std::vector<std::string> {
                                "pushView 0 7",
                                "restorePreviousTab",
                                "forgetPreviousTab",
                                "isAppBusy",
                                "loginAsync account secret",
                                "parseLoginResponse reply",
                                "afterLogin 3 account",
                                "callRestAsync api/path value",
                                "formatErrorText CollectingOK 42",
                                "dynamicLoginAsync account 123456",
                                "sendSmsCodeAsync contact captcha key type user",
                                "getCaptchaImageUrl",
                            }));
    EXPECT_TRUE(probe.pushed);
    EXPECT_TRUE(probe.restored);
    EXPECT_TRUE(probe.busy);
    EXPECT_EQ(probe.parsed, -2);
    EXPECT_EQ(probe.parsedMessage, "parsed");
    EXPECT_EQ(probe.errorText, "formatted");
    EXPECT_EQ(probe.captchaUrl, "http://captcha");
    EXPECT_EQ(probe.captchaStamp, "1234");
    // Four of the services take a callback, and each code is that service's position in the list
    // above: `loginAsync` is fifth, `callRestAsync` eighth, `dynamicLoginAsync` tenth and
    // `sendSmsCodeAsync` eleventh.
    EXPECT_EQ(probe.callbackCodes, (std::vector<int> {5, 8, 10, 11}));
}

} // namespace
