#include "ConnectionFixture.h"
#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Threads that send write their messages themselves when nothing waits before
// them; a message larger than the pipe takes at once is finished by the IO thread.
TEST(IPCSendingThreads, MessagesOfSeveralThreadsArriveWholeAndInTheirOrder)
{
    TestConnection c("sending-threads");
    ASSERT_TRUE(c.connect->start(false));
    PeerProcess peer("sending-threads");
    ASSERT_TRUE(c.handler.waitConnected());

    constexpr int threads = 4;
    constexpr int perThread = 120;
    const std::string large(300 * 1024, 'x'); // more than the socket buffer holds
    const auto noticeOf = [&](int t, int i) {
        return "t" + std::to_string(t) + "-" + std::to_string(i) + (i % 40 == 7 ? "-" + large : std::string());
    };
    std::vector<std::thread> senders;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // The peer sends every "notify:X" back as the notice X.
                if (!c.connect->send("notify:" + noticeOf(t, i)))
                    ++failures[size_t(t)];
                if (i % 10 == 3) {
                    std::string reply;
                    const std::string text = "r" + std::to_string(t) + "-" + std::to_string(i);
                    if (!c.connect->sendSync(text, reply, 30000) || reply != "echo:" + text)
                        ++failures[size_t(t)];
                }
            }
        });
    }
    for (auto& sender : senders)
        sender.join();
    EXPECT_EQ(failures, std::vector<int>(threads, 0));
    ASSERT_TRUE(c.handler.waitFor([&] { return c.handler.notices.size() >= size_t(threads * perThread); }));

    std::lock_guard<std::mutex> guard(c.handler.lock);
    std::vector<int> next(threads, 0);
    for (const auto& notice : c.handler.notices) {
        ASSERT_EQ(notice[0], 't');
        const int t = std::stoi(notice.substr(1));
        ASSERT_LT(t, threads);
        ASSERT_EQ(notice, noticeOf(t, next[size_t(t)])) << notice.substr(0, 20);
        ++next[size_t(t)];
    }
    EXPECT_EQ(next, std::vector<int>(threads, perThread));
}
