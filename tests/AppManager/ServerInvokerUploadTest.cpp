/*
 * Checks that registerApp sends one multipart POST for each file it can read, and nothing when
 * there is no file or no usable base address. writeFile puts real files under the sandbox
 * directory for the client to read, and countUploads finds the resulting requests in the peer's
 * log. The form part, its file name and the total length are compared with what was written.
 */
#include "ServiceTestSupport.h"

#include "UtilSystem.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

size_t countUploads(const std::vector<std::string>& log)
{
    return std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.find(" POST /api/app/register.rest ") != std::string::npos;
    });
}

fs::path writeFile(const std::string& name, const std::string& bytes)
{
    // ORVEX_TEST_SANDBOX has to be set: getenv gives null otherwise, and a path must not be built
    // from null.
    const fs::path path = fs::path(std::getenv("ORVEX_TEST_SANDBOX")) / "upload" / name;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the upload reads it. Binary mode keeps the byte count exact.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST_F(ServiceTest, EachFileOfAnAppIsUploadedAsOneFormPart)
{
    UString challenge;
    ASSERT_EQ(invoker.loginWithPassword("demo", "pw", challenge), 0);
    peer.command("clearlog");
    const std::string descriptor = "<app id=\"a1\"/>\n";
    const fs::path file = writeFile("app.esc", descriptor);
    // The missing file comes first, so a client that stopped at it would never reach the second.
    invoker.registerApp("a1", {UString((file.parent_path() / "missing.png").string()), UString(file.string())});

    // The missing file sends nothing; the next one goes.
    EXPECT_EQ(countUploads(peer.log()), 1u);
    const PeerRequest request = peer.lastRequest("app/register.rest");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query, (std::map<std::string, std::string>{{"appid", "a1"},
                                                                 {"mac", Util::getMacAddress().str()},
                                                                 {"sessionid", "demo-session-0001"},
                                                                 {"type", "linux"}}));
    EXPECT_EQ(request.contentType, "multipart/form-data; boundary=---------------------------7dd16d1320516");
    ASSERT_EQ(request.files.size(), 1u);
    EXPECT_EQ(request.files[0].name, "file");
    EXPECT_EQ(request.files[0].filename, "app.esc");
    EXPECT_EQ(request.files[0].content, descriptor);
    // Part head (boundary line, disposition with the quoted base name, blank
    // line), the file, and the 48 bytes of the closing boundary.
    const size_t head = std::string("-----------------------------7dd16d1320516\r\n"
                                    "Content-Disposition: form-data; name=\"file\"; filename=\"app.esc\"\r\n\r\n")
                            .size();
    // The boundary has 40 characters, so the close is 2 for the line break, 2 + 40 + 2 with its
    // dashes, and 2 for the last break: 48. With a head of 111 and 15 bytes of descriptor the
    // length is 174.
    EXPECT_EQ(request.contentLength, std::to_string(head + descriptor.size() + 48));
}

TEST_F(ServiceTest, ALongPathWithBlanksGoesAsItsWholeBaseName)
{
    // 3 + 180 + 9 gives a name of 192 characters, which passes the 157 below by itself, however
    // short the sandbox path is.
    const std::string name = "My " + std::string(180, 'x') + " icon.png";
    const fs::path file = writeFile(name, "png bytes");
    ASSERT_GT(file.string().size(), 157u);
    invoker.registerApp("a2", {UString(file.string())});
    const PeerRequest request = peer.lastRequest("app/register.rest");
    ASSERT_EQ(request.files.size(), 1u);
    EXPECT_EQ(request.files[0].filename, name);
    EXPECT_EQ(request.files[0].content, "png bytes");
    // Only the base name may be sent; the local directory must not show up in the body.
    EXPECT_EQ(request.body.find(file.parent_path().string()), std::string::npos);
}

TEST_F(ServiceTest, NoUploadWithoutFilesOrWithoutAWebBaseAddress)
{
    invoker.registerApp("a3", {});
    EXPECT_EQ(countUploads(peer.log()), 0u);

    const fs::path file = writeFile("app.esc", "x");
    invoker.setCloudUrl(UString("127.0.0.1:" + std::to_string(peer.port("primary"))));
    invoker.registerApp("a3", {UString(file.string())});
    EXPECT_TRUE(peer.log().empty());
}
