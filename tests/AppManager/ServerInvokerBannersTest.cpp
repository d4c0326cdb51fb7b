/*
 * Runs the banner and logo downloads against a scripted peer and checks what they leave behind:
 * the result code, the configuration or path handed to the caller, the image copies and the cache
 * file. A test first sets the peer's answers, failures or image times, then calls the invoker,
 * then reads the peer's log and the files below the work folder. Image copies are named by a hash
 * of their address and carry the server's modification time, which later calls compare to decide
 * on a download. As the files outlast a test, the fixture deletes them before the next one starts.
 */
#include "ServiceTestSupport.h"

#include "MPTool.h"
#include "UJsonDocument.h"
#include "UtilText.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so two missing files would compare equal.
// A comparison says something only when one side is known to have content.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Whole seconds, or -1 when the file cannot be examined; a missing copy therefore fails a
// comparison with an expected time such as 1700000000 instead of stopping the test.
long long modifiedSeconds(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtim.tv_sec) : -1;
}

// The method and the path must stand between spaces in a log line. This keeps a HEAD from counting
// as a GET, and a longer path that merely begins with the wanted one from counting at all.
size_t countRequests(const std::vector<std::string>& log, const std::string& method, const std::string& path)
{
    return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(" " + method + " " + path + " ") != std::string::npos;
    });
}

// The names keep the order in which the object gives them, so comparing the result with a list
// checks the order of the members as well as their presence.
std::vector<std::string> names(UJsonObject* object)
{
    std::vector<std::string> result;
    for (const UString& name : object->getMemberNames())
        result.push_back(name.str());
    return result;
}

// The macro has to be a string literal, as it is joined to the rest of the path at compile time.
const char* const kFixtures = ORVEX_SOURCE_DIR "/tests/peers/servicepeer/fixtures/images/";

} // namespace

class BannerTest : public ServiceTest {
protected:
    // The base class goes first because the work path is read from the context afterwards.
    void SetUp() override
    {
        ServiceTest::SetUp();
        workPath = context->getWorkPath().str();
        bannerFolder = fs::path(workPath) / "downloads/banners";
        // Tests of one program share the work folder.
        fs::remove_all(bannerFolder);
        // The logo copies lie below this folder. Removing a folder that does not exist is no
        // error, so the first test needs no special case.
        fs::remove_all(fs::path(workPath) / "users");
    }

    // The local copy of an image of the stand-in.
    fs::path copyOf(const fs::path& folder, const std::string& image)
    {
        // The hash covers the whole address, the peer's base included, so this text must match the
        // downloaded address character for character. The suffix is fixed, which suits the images
        // used here, all of them PNG files.
        const std::string address = peer.base("primary") + "/images/" + image;
        return folder / (Util::nameHashText(UString(address)).str() + ".png");
    }

    // Asked for anew at each call, since the path follows the signed-in user. A test that needs
    // the files of two users must keep the first path before it signs in the second.
    fs::path cacheFile() { return fs::path(invoker.getBannerCachePath().str()); }

    std::string workPath;
    fs::path bannerFolder;
};

TEST_F(BannerTest, BannersAreCachedWithTheirImages)
{
    // Starts as a null pointer: the call itself creates the configuration.
    uptr<BannerConfig> config;
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    ASSERT_TRUE(config);

    const PeerRequest request = peer.lastRequest("orvex/orvexcustomize.rest");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query.at("version"), MPTool::instance()->getProductVersion().str());
    // With nobody signed in both members are still sent, as empty strings. The product version
    // travels in the query and not in the body.
    EXPECT_EQ(request.body, R"({"sessionid":"","userid":""})");

    EXPECT_TRUE(config->show);
    EXPECT_EQ(config->defaultStyle, UString("carousel"));
    EXPECT_FALSE(config->forbiddenSystem);
    ASSERT_EQ(config->banners.size(), 2u);  // the number between them is no banner
    const fs::path a = copyOf(bannerFolder, "banner-a.png");
    const fs::path b = copyOf(bannerFolder, "banner-b.png");
    EXPECT_EQ(config->banners[0]->id, UString("b1"));
    EXPECT_EQ(config->banners[0]->maintitle, UString("Spring"));
    // The caller gets the path of the local copy here, not the address the service sent.
    EXPECT_EQ(config->banners[0]->imageFile, UString(a.string()));
    EXPECT_EQ(config->banners[1]->imageFile, UString(b.string()));
    EXPECT_EQ(readAll(a), readAll(fs::path(kFixtures) / "banner-a.png"));
    EXPECT_EQ(modifiedSeconds(a), 1700000000);  // the server's Last-Modified

    // The cache file of nobody signed in holds the settings, then each banner
    // with its local image.
    EXPECT_EQ(cacheFile(), bannerFolder / "bannersanonymous_v2.json");
    auto document = UJsonDocument::create();
    ASSERT_TRUE(document->load(UString(cacheFile().string())));
    UJsonObject* root = document->getRootObject();
    ASSERT_TRUE(root);
    EXPECT_EQ(names(root), (std::vector<std::string>{"control", "banners"}));
    UJsonObject* control = UJsonItem::asObject(root->get("control"));
    ASSERT_TRUE(control);
    EXPECT_EQ(names(control), (std::vector<std::string>{"show", "defaultStyle", "forbiddenSystem"}));
    // The setting must be written as a JSON boolean; text such as "true" would fail here even if
    // it read back as the same value.
    EXPECT_EQ(control->get("show").kind(), UValue::Bool);
    EXPECT_EQ(control->get("defaultStyle").toString(), UString("carousel"));
    UJsonArray* banners = UJsonItem::asArray(root->get("banners"));
    ASSERT_TRUE(banners);
    ASSERT_EQ(banners->size(), 2);
    UJsonObject* first = UJsonItem::asObject(banners->get(0));
    // The entry has no id, although the banner in memory has one, and it names the local copy in
    // imageFile where the service's answer has bannerpath.
    EXPECT_EQ(names(first), (std::vector<std::string>{"bannerurl", "maintitle", "subtitle", "imageFile"}));
    EXPECT_EQ(first->get("bannerurl").toString(), UString("https://www.example.test/a"));
    EXPECT_EQ(first->get("imageFile").toString(), UString(a.string()));
}

TEST_F(BannerTest, UnchangedImagesAreNotDownloadedAgain)
{
    uptr<BannerConfig> config;
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    std::vector<std::string> log = peer.log();
    // This also proves that the search text matches a real download, so the zeros expected further
    // down mean that no request was made.
    EXPECT_EQ(countRequests(log, "GET", "/images/banner-a.png"), 1u);

    // The server's times equal the copies': a HEAD request each, no download.
    peer.command("clearlog");
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    // The same pointer was passed in again. Two banners and not four show that the second call did
    // not add to the earlier list.
    ASSERT_EQ(config->banners.size(), 2u);
    log = peer.log();
    EXPECT_EQ(countRequests(log, "HEAD", "/images/banner-a.png"), 1u);
    EXPECT_EQ(countRequests(log, "GET", "/images/banner-a.png"), 0u);
    EXPECT_EQ(countRequests(log, "GET", "/images/banner-b.png"), 0u);

    // An image changed on the server is fetched again into the same file.
    peer.command("clearlog");
    // The new time is 500 seconds past the copy's 1700000000. It is set for one image only, so
    // that the other shows that each image is judged by its own time.
    peer.modified("images/banner-a.png", 1700000500);
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    log = peer.log();
    EXPECT_EQ(countRequests(log, "GET", "/images/banner-a.png"), 1u);
    EXPECT_EQ(countRequests(log, "GET", "/images/banner-b.png"), 0u);
    // The copy has to take over the new time along with the bytes. If it kept 1700000000, the next
    // call would see a difference again and repeat the download.
    EXPECT_EQ(modifiedSeconds(copyOf(bannerFolder, "banner-a.png")), 1700000500);
    EXPECT_EQ(fs::file_size(copyOf(bannerFolder, "banner-a.png")), fs::file_size(fs::path(kFixtures) / "banner-a.png"));
}

TEST_F(BannerTest, WithoutAGoodAnswerTheCacheFileStays)
{
    uptr<BannerConfig> config;
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    const std::string good = readAll(cacheFile());
    ASSERT_FALSE(good.empty());

    // Exactly one of answer and failure is set in a case, and the loop chooses by whether answer
    // is null. A refusal is expected to return 0, because a readable answer did arrive; its reason
    // is found in the last error text.
    const struct {
        const char* name;
        const char* answer;
        const char* failure;
        int result;
    } cases[] = {
        {"refused", R"({"flag":false,"errCode":9,"errMsg":"no banners for you"})", nullptr, 0},
        {"not JSON", nullptr, "notjson", -1},
        {"an array", nullptr, "array", -2},
        {"no answer", nullptr, "drop", 34},
        {"an error status", nullptr, "status", 52},
    };
    for (const auto& c : cases) {
        // Drops what the case before has set up, so that a scripted answer cannot hide the failure
        // under test.
        peer.command("clear");
        if (c.answer)
            peer.answer("orvex/orvexcustomize.rest", c.answer);
        else
            peer.fail("primary", c.failure, "path=orvex/orvexcustomize.rest");
        EXPECT_EQ(invoker.downloadBanners(config), c.result) << c.name;
        // The pointer must be set even when the call returns an error, as the checks below go
        // through it.
        ASSERT_TRUE(config) << c.name;
        // A configuration of a new record goes to the caller.
        EXPECT_TRUE(config->show) << c.name;
        // "none" is the style of an untouched configuration. An accepted answer that names no
        // style gives "extend" instead, so the two situations can be told apart.
        EXPECT_EQ(config->defaultStyle, UString("none")) << c.name;
        // The pointer still held the two banners of the good call, so an empty list shows that
        // they were not carried over.
        EXPECT_TRUE(config->banners.empty()) << c.name;
        EXPECT_EQ(readAll(cacheFile()), good) << c.name;
    }
    // The refusal was the first case. The four failures after it return their own codes and leave
    // this text in place, so the check depends on the order of the table.
    EXPECT_EQ(invoker.getLastErrorText(), UString("no banners for you"));
}

TEST_F(BannerTest, AGoodCopyIsNotReplacedByAFailedDownload)
{
    uptr<BannerConfig> config;
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    const fs::path a = copyOf(bannerFolder, "banner-a.png");
    const std::string image = readAll(a);

    const struct {
        const char* name;
        const char* answer;
        const char* failure;
    } cases[] = {
        {"not an image", "<html>maintenance</html>", nullptr},
        {"no answer", nullptr, "drop"},
        {"an error status", nullptr, "status"},
    };
    for (const auto& c : cases) {
        peer.command("clear");
        // A time other than the copy's 1700000000 is what makes the copy count as outdated.
        // Without it the HTML answer would never be fetched and that case would prove nothing.
        peer.modified("images/banner-a.png", 1700000900);
        if (c.answer)
            peer.answer("images/banner-a.png", c.answer);
        else
            peer.fail("primary", c.failure, "path=images/banner-a.png");
        // An image that fails costs its banner but not the call, so the result stays 0 and the
        // caller sees the loss only in the length of the list.
        ASSERT_EQ(invoker.downloadBanners(config), 0) << c.name;
        // The banner is left out; its copy stays as it was, with no part file beside it.
        ASSERT_EQ(config->banners.size(), 1u) << c.name;
        EXPECT_EQ(config->banners[0]->id, UString("b2")) << c.name;
        EXPECT_EQ(readAll(a), image) << c.name;
        // Had the old bytes been given the time 1700000900, the next call would take them for
        // current and the changed image would never arrive.
        EXPECT_EQ(modifiedSeconds(a), 1700000000) << c.name;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(bannerFolder))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files.size(), 3u) << c.name << ": " << testing::PrintToString(files);  // two images, the cache file
    }
}

TEST_F(BannerTest, BannersOtherThanWebImagesAreLeftOut)
{
    // A local file with the name and time a copy would have is not taken for one.
    const fs::path secret = fs::path(workPath) / "secret.png";
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the invoker runs.
    std::ofstream(secret) << "secret";
    const std::string secretPath = secret.string();
    // One entry gives the bare path and the other the same path as a file address. The path is put
    // into the JSON without escaping, so it must not contain quotes or backslashes.
    peer.answer("orvex/orvexcustomize.rest",
                R"({"flag":true,"extinfo":[{"id":"local","bannerpath":")" + secretPath
                    + R"("},{"id":"file","bannerpath":"file://)" + secretPath + R"("}]})");
    uptr<BannerConfig> config;
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    EXPECT_TRUE(config->banners.empty());
    // The fixture has removed the folder beforehand, so here the file was never written; the cases
    // further down cover an existing file being deleted.
    EXPECT_FALSE(fs::exists(cacheFile()));

    // With a good cache file, a good answer naming only such banners deletes it.
    peer.command("clear");
    // With the scripted answer gone the peer serves its usual banners again, which creates the
    // file whose deletion is then observed.
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    ASSERT_TRUE(fs::exists(cacheFile()));
    // The path normally exists on a Linux system, so the banner is not dropped merely because the
    // file is missing.
    peer.answer("orvex/orvexcustomize.rest", R"({"flag":true,"extinfo":[{"id":"x","bannerpath":"/etc/hostname"}]})");
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    EXPECT_FALSE(fs::exists(cacheFile()));

    // So does one that names no banner.
    peer.command("clear");
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    peer.answer("orvex/orvexcustomize.rest", R"({"flag":true,"control":{"show":false},"extinfo":[]})");
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    // The settings of an answer without banners still count; deleting the cache file does not stop
    // them from reaching the caller.
    EXPECT_FALSE(config->show);
    EXPECT_FALSE(fs::exists(cacheFile()));
}

TEST_F(BannerTest, ABannerLinksOnlyToAWebPage)
{
    // The view hands a banner's link to the system on a click: anything but a web
    // page becomes a banner without a link, and the banner itself stays.
    const std::string image = "{{base}}/images/banner-a.png";
    // All entries share one image below the peer's own address, so they differ only in their link
    // and none is dropped for its image.
    std::string answer = R"({"flag":true,"extinfo":[)";
    // The scheme is compared without regard to case, and an accepted link keeps its spelling, as
    // the one in capitals shows. The other schemes, the bare path and the empty text all end as an
    // empty link.
    const char* const links[] = {"https://www.example.test/a", "HTTP://www.example.test/b", "file:///etc/passwd",
                                 "/usr/bin/xterm", "javascript:alert(1)", "ftp://files.example.test/c", ""};
    // A comma goes before each entry but the first, which is recognised by the bracket still
    // standing at the end of the text.
    for (const char* link : links)
        answer += std::string(answer.back() == '[' ? "" : ",") + R"({"bannerpath":")" + image + R"(","bannerurl":")"
                  + link + R"("})";
    answer += "]}";
    peer.answer("orvex/orvexcustomize.rest", answer);
    uptr<BannerConfig> config;
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    ASSERT_EQ(config->banners.size(), std::size(links));
    const char* const expected[] = {"https://www.example.test/a", "HTTP://www.example.test/b", "", "", "", "", ""};
    uptr<UJsonDocument> cached = UJsonDocument::create();
    ASSERT_TRUE(cached->load(cacheFile().string().c_str()));
    UJsonArray* entries = UJsonItem::asArray(cached->getRootObject(false)->get("banners"));
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->size(), static_cast<int>(std::size(links)));
    // One index serves the links, the expected values, the list in memory and the cached list, so
    // both lists must keep the order of the answer.
    for (size_t i = 0; i < std::size(links); ++i) {
        EXPECT_EQ(config->banners[i]->bannerurl, UString(expected[i])) << links[i];
        // The unwanted link must be gone from the file as well, or it would come back with the
        // next read of the cache.
        EXPECT_EQ(UJsonItem::asObject(entries->get(static_cast<int>(i)))->get("bannerurl").toString(),
                  UString(expected[i]))
            << links[i];
    }
}

TEST_F(BannerTest, TheBannerSettingsAreReadLeniently)
{
    const struct {
        const char* control;  // null: no "control" member
        bool show;
        // The style "wide" is taken when show is missing, but with show set to false it gives way
        // to "extend". A number is taken as its text, so 12 becomes "12".
        const char* style;
        // The texts "0" and "FALSE" count as false, while the number 2 and the text "yes" count as
        // true.
        bool forbidden;
    } cases[] = {
        {nullptr, true, "extend", false},
        {R"({"show":false,"defaultStyle":"wide"})", false, "extend", false},
        {R"({"show":"yes","defaultStyle":12})", true, "12", false},
        {R"({"defaultStyle":"wide"})", true, "wide", false},
        {R"({"forbiddenSystem":"0"})", true, "extend", false},
        {R"({"forbiddenSystem":"FALSE"})", true, "extend", false},
        {R"({"forbiddenSystem":2})", true, "extend", true},
        {R"({"forbiddenSystem":"yes"})", true, "extend", true},
        {R"("not an object")", true, "extend", false},
    };
    for (const auto& c : cases) {
        std::string answer = R"({"flag":true,"extinfo":[]})";
        if (c.control)
            answer = std::string(R"({"flag":true,"control":)") + c.control + R"(,"extinfo":[]})";
        peer.answer("orvex/orvexcustomize.rest", answer);
        BannerConfig config;
        // Set beforehand, so the cases without this member expect false whether the call writes
        // the value or leaves it alone.
        config.forbiddenSystem = false;
        // A banner from an earlier call: an accepted answer has to replace the list, here with an
        // empty one.
        config.banners.push_back(std::make_shared<Banner>());
        ASSERT_EQ(invoker.getClientCustomize(config), 0) << answer;
        EXPECT_EQ(config.show, c.show) << answer;
        EXPECT_EQ(config.defaultStyle, UString(c.style)) << answer;
        EXPECT_EQ(config.forbiddenSystem, c.forbidden) << answer;
        EXPECT_TRUE(config.banners.empty()) << answer;
    }

    // A refusal leaves the configuration alone and keeps the service's text.
    peer.answer("orvex/orvexcustomize.rest", R"({"flag":false,"errCode":3,"errMsg":"off"})");
    BannerConfig config;
    config.defaultStyle = "mine";
    // The result is 0 for a refusal too, so the code alone does not tell the caller that nothing
    // was read.
    EXPECT_EQ(invoker.getClientCustomize(config), 0);
    EXPECT_EQ(config.defaultStyle, UString("mine"));
    EXPECT_EQ(invoker.getLastErrorText(), UString("off"));
}

TEST_F(BannerTest, EachUserHasACacheFileAndTheImagesAreShared)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
    uptr<BannerConfig> config;
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    const fs::path first = cacheFile();
    // The name comes from the hash of the user's id and not of the login name "demo".
    EXPECT_EQ(first, bannerFolder / ("banners" + Util::nameHashText("10001").str() + "_v2.json"));

    peer.answer("user/loginwithca.rest",
                R"({"flag":true,"sessionid":"s2","extinfo":{"id":"20002","username":"other"}})");
    ASSERT_EQ(invoker.loginWithPassword("other", "pw", challenge), 0);
    // Forgets the first user's downloads, so that the count of 0 below speaks for the second user
    // alone.
    peer.command("clearlog");
    ASSERT_EQ(invoker.downloadBanners(config), 0);
    const fs::path second = cacheFile();
    EXPECT_EQ(second, bannerFolder / ("banners" + Util::nameHashText("20002").str() + "_v2.json"));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(countRequests(peer.log(), "GET", "/images/banner-a.png"), 0u);
    EXPECT_EQ(peer.lastRequest("orvex/orvexcustomize.rest").body, R"({"sessionid":"s2","userid":"20002"})");
}

TEST_F(BannerTest, TheLogoIsKeptPerUserAndFetchedWhenChanged)
{
    UString logo;
    ASSERT_EQ(invoker.downloadLogo(logo), 0);
    // Unlike the banner images, which users share, the logo copy lies in a folder of its own for
    // each user.
    const fs::path folder = fs::path(workPath) / "users/anonymous/downloads/logo";
    const fs::path copy = copyOf(folder, "logo.png");
    EXPECT_EQ(logo, UString(copy.string()));
    EXPECT_EQ(readAll(copy), readAll(fs::path(kFixtures) / "logo.png"));
    EXPECT_EQ(peer.lastRequest("orvex/orvexlogo.rest").body, R"({"sessionid":"","userid":""})");

    peer.command("clearlog");
    UString again;
    ASSERT_EQ(invoker.downloadLogo(again), 0);
    EXPECT_EQ(again, logo);
    EXPECT_EQ(countRequests(peer.log(), "HEAD", "/images/logo.png"), 1u);
    EXPECT_EQ(countRequests(peer.log(), "GET", "/images/logo.png"), 0u);

    const struct {
        const char* name;
        const char* answer;     // of the logo call
        const char* image;      // the image's answer, or null
        // Expected to be 0 throughout the table, so a caller has to look at the path to learn
        // whether there is a logo.
        int result;
    } cases[] = {
        {"refused", R"({"flag":false,"errCode":2,"errMsg":"no logo"})", nullptr, 0},
        {"a local file", R"({"flag":true,"extinfo":"/etc/hostname"})", nullptr, 0},
        {"a file address", R"({"flag":true,"extinfo":"file:///etc/hostname"})", nullptr, 0},
        {"not an image", nullptr, "<html/>", 0},
    };
    for (const auto& c : cases) {
        peer.command("clear");
        if (c.answer)
            peer.answer("orvex/orvexlogo.rest", c.answer);
        if (c.image) {
            peer.answer("images/logo.png", c.image);
            // Differs from the time of the copy, so the bad image really is requested instead of
            // being skipped as unchanged.
            peer.modified("images/logo.png", 1700000700);
        }
        // Filled beforehand to show that the call empties the path instead of merely leaving it
        // untouched.
        UString path("before");
        EXPECT_EQ(invoker.downloadLogo(path), c.result) << c.name;
        EXPECT_TRUE(path.empty()) << c.name;
    }
    // The good copy is still there.
    EXPECT_EQ(readAll(copy), readAll(fs::path(kFixtures) / "logo.png"));
    peer.command("clear");
    peer.fail("primary", "drop", "path=orvex/orvexlogo.rest");
    UString failed("before");
    // An unanswered logo call returns the same code as an unanswered banner call, and the path is
    // emptied here too.
    EXPECT_EQ(invoker.downloadLogo(failed), 34);
    EXPECT_TRUE(failed.empty());
}
