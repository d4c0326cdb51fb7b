/*
 * Checks the search for the top-level window of a process against a peer program that prints its
 * window's handle on a line. findProcessWindow takes the process id, a timeout and whether only
 * visible windows count, and answers 0 for no window. Tests that look for real windows are skipped
 * when DISPLAY is unset or empty.
 */
#include "PlatformTestPeer.h"

#include "Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

} // namespace

TEST(UtilitiesWindow, ProcessIdZeroHasNoWindow)
{
    EXPECT_EQ(Utilities::findProcessWindow(0, 1000, false), 0u);
}

TEST(UtilitiesWindow, FindsTheTopLevelWindowOfAProcess)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    PlatformTestPeer peer({"orvex_window_peer"});
    ASSERT_GT(peer.pid(), 0);
    std::string line;
    ASSERT_TRUE(peer.readLine(line)) << "the window peer did not show its window";
    // Reading the handle first means the window exists before the search with timeout 0, which has
    // no time to wait for it.
    const WindowHandle expected = std::stoul(line);
    EXPECT_EQ(Utilities::findProcessWindow(static_cast<uint32_t>(peer.pid()), 0, true), expected);
    EXPECT_EQ(Utilities::findProcessWindow(static_cast<uint32_t>(peer.pid()), 5000, false), expected);
}

TEST(UtilitiesWindow, AHiddenWindowCountsOnlyWhenVisibilityDoesNotMatter)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    PlatformTestPeer peer({"orvex_window_peer", "hidden"});
    ASSERT_GT(peer.pid(), 0);
    std::string line;
    ASSERT_TRUE(peer.readLine(line));
    const WindowHandle expected = std::stoul(line);
    EXPECT_EQ(Utilities::findProcessWindow(static_cast<uint32_t>(peer.pid()), 0, false), expected);
    EXPECT_EQ(Utilities::findProcessWindow(static_cast<uint32_t>(peer.pid()), 0, true), 0u);
    // With a timeout it keeps looking until the time is up, then answers no window.
    EXPECT_EQ(Utilities::findProcessWindow(static_cast<uint32_t>(peer.pid()), 300, true), 0u);
}

TEST(UtilitiesWindow, AProcessWithoutWindowsHasNone)
{
    if (!haveDisplay())
        GTEST_SKIP() << "no display";
    // The test program itself serves as the process, as it opens no windows.
    EXPECT_EQ(Utilities::findProcessWindow(static_cast<uint32_t>(::getpid()), 0, false), 0u);
}
