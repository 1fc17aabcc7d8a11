// The poster the window installs: procedures posted from other threads run on the GUI
// thread in the order they were posted, through the window's guard, and not at all once
// the window is gone.

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/event_poster.h"
#include "support/window_harness.h"

namespace {

using playertest::AppFolder;
using playertest::StartedWindow;
using playertest::WaitFor;

// Posts count procedures from each of two threads; each notes its thread's tag and number.
struct Ran {
    int thread;
    int number;
    bool onGuiThread;
};
void PostFromTwoThreads(std::vector<Ran>& ran, int count) {
    std::vector<std::thread> posters;
    for (int thread = 0; thread < 2; ++thread) {
        posters.emplace_back([&ran, thread, count] {
            for (int number = 0; number < count; ++number) {
                PostLoopProcedure([&ran, thread, number] {
                    ran.push_back({thread, number, QThread::currentThread() == qApp->thread()});
                });
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
}

TEST(WindowPoster, ProceduresRunOnTheGuiThreadInTheOrderEachThreadPostedThem) {
    AppFolder folder;
    StartedWindow started(folder);
    std::vector<Ran> ran;
    constexpr int kCount = 500;
    PostFromTwoThreads(ran, kCount);
    ASSERT_TRUE(WaitFor([&] { return ran.size() == 2 * kCount; })) << ran.size() << " ran";
    int next[2] = {0, 0};
    for (const Ran& one : ran) {
        EXPECT_TRUE(one.onGuiThread);
        EXPECT_EQ(one.number, next[one.thread]++) << "thread " << one.thread;
    }
    SetEventPoster({});
}

TEST(WindowPoster, AnErrorIsShownByTheWindowWhichGoesOn) {
    AppFolder folder;
    StartedWindow started(folder);
    std::atomic<bool> after{false};
    std::thread([] {
        PostLoopProcedure([] { throw std::runtime_error("the block failed"); });
    }).join();
    PostLoopProcedure([&after] { after = true; });
    ASSERT_TRUE(WaitFor([&] { return after.load(); }));
    EXPECT_TRUE(started->messagedlg->isVisible());
    EXPECT_EQ(started->messagedlg->value(), QStringLiteral("the block failed"));
    SetEventPoster({});
}

TEST(WindowPoster, NothingRunsOnceTheWindowIsGone) {
    AppFolder folder;
    std::atomic<int> ran{0};
    { StartedWindow started(folder); }
    // Posted through the poster the window left installed.
    std::thread([&ran] { PostLoopProcedure([&ran] { ++ran; }); }).join();
    playertest::Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(ran.load(), 0);
    SetEventPoster({});
}

} // namespace
