// The files the program replaces whole, written by a second program through the
// program's own writers and killed at random moments: what is on disk afterwards is
// one whole version, and the next run of a writer clears the temporary files the
// killed ones left, but never one that another writer is still writing.
#include "PlatformTestPeer.h"
#include "TestFiles.h"
#include "UXmlDocument.h"
#include "Util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Whether the file holds one whole write of its writer.
bool isWholeXml(const std::string& text)
{
    uptr<UXmlDocument> document = UXmlDocument::create();
    return !text.empty() && document->parse(UString(text));
}

bool isWholeList(const std::string& text)
{
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.rfind("http://h.example/apps/", 0) != 0 || line.size() == 22
            || line.find_first_not_of("0123456789", 22) != std::string::npos)
            return false;
        start = end + 1;
    }
    return !text.empty();
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Writer {
    const char* kind;
    const char* file;    // below the writer's data folder
    bool (*whole)(const std::string& text);
};

const Writer kWriters[] = {
    {"order", "apporder.xml", isWholeXml},
    {"group", "appgroup.xml", isWholeXml},
    {"removed", "app_rm", isWholeList},
    {"category", "temp/store/category",
     [](const std::string& text) { return text.rfind("id", 0) == 0 && text.size() > 64 * 1024; }},
    {"form", "temp/form/formResult.xml", [](const std::string& text) { return endsWith(text, "</form>"); }},
    {"descriptor", "apps/shared/client.esc", isWholeXml},
};

// The temporary files beside the file.
int temporariesOf(const fs::path& file)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), error))
        count += entry.path().filename().string().rfind(file.filename().string() + ".tmp-", 0) == 0;
    return count;
}

} // namespace

TEST(StoreWriters, AKilledWriterLeavesAWholeFileAndTheNextRunClearsWhatItLeft)
{
    std::mt19937 random(2024);
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.kind);
        const fs::path data = test_files::freshFolder();
        const fs::path file = data / writer.file;
        PlatformTestPeer first({"orvex_store_writer", data.string(), "write", writer.kind, "1"});
        ASSERT_EQ(first.exitCode(), 0);
        // At least a dozen kills, and more until one has left a temporary file behind.
        bool leftOne = false;
        for (int round = 0; round < 12 || (!leftOne && round < 80); ++round) {
            SCOPED_TRACE(round);
            PlatformTestPeer killed({"orvex_store_writer", data.string(), "write", writer.kind, "0"});
            std::string line;
            ASSERT_TRUE(killed.readLine(line)) << "the writer wrote nothing";
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
            killed.kill(SIGKILL);
            ASSERT_TRUE(WIFSIGNALED(killed.wait())) << "the writer stopped on its own";
            EXPECT_TRUE(writer.whole(test_files::readBytes(file))) << "a torn " << writer.file;
            leftOne = leftOne || temporariesOf(file) > 0;
        }
        EXPECT_TRUE(leftOne) << "no kill met a write in the middle";
        PlatformTestPeer next({"orvex_store_writer", data.string(), "write", writer.kind, "2"});
        ASSERT_EQ(next.exitCode(), 0);
        EXPECT_EQ(temporariesOf(file), 0);
        EXPECT_TRUE(writer.whole(test_files::readBytes(file)));
    }
}

TEST(StoreWriters, AWriterClearingLeftoversNeverTakesTheFileAnotherIsWriting)
{
    // Two programs save one descriptor: one saves it again and again while others
    // start, save and end, each clearing what killed writers left as it begins.
    const fs::path data = test_files::freshFolder();
    PlatformTestPeer steady({"orvex_store_writer", data.string(), "write", "descriptor", "600"});
    std::string line;
    ASSERT_TRUE(steady.readLine(line));
    for (int run = 0; run < 30; ++run) {
        PlatformTestPeer brief({"orvex_store_writer", data.string(), "write", "descriptor", "2"});
        EXPECT_EQ(brief.exitCode(), 0) << "a save of the starting writer failed";
    }
    EXPECT_EQ(steady.exitCode(), 0) << "a save of the steady writer failed";
    EXPECT_TRUE(isWholeXml(test_files::readBytes(data / "apps/shared/client.esc")));
}
