/*
 * Exercises the platform message loop with a manual clock, so time moves only when a test advances
 * it or the loop runs for a span. A Recorder window logs every message it receives with its time
 * and can run a hook inside the handler. The tests cover the order of sent and posted messages and
 * timers, the dropping of messages for destroyed windows, periodic timers, and gating during a
 * modal scope. A final test uses the real clock to post from another thread.
 */
#include "platform/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using platform::kWmTimer;
using platform::kWmUser;
using platform::ManualClock;
using platform::MessageLoop;

struct Seen {
  unsigned msg;
  platform::WParam w;
  platform::Millis at;
};

// Returns twice the lParam so that a test can see the handler's result come back through
// SendMessage, for example 21 giving 42.
class Recorder : public platform::Window {
 public:
  platform::LResult OnMessage(unsigned msg, platform::WParam w, platform::LParam l) override {
    // The time comes from the loop's clock, which lets timer tests check the exact moment a
    // message was delivered.
    seen.push_back({msg, w, Loop()->Now()});
    if (onMessage) onMessage(msg, w);
    return l * 2;
  }
  std::vector<Seen> seen;
  std::function<void(unsigned, platform::WParam)> onMessage;
};

class MessageLoopTest : public ::testing::Test {
 protected:
  // The clock is declared before the loop, so it is constructed first and is ready when the loop
  // takes it.
  ManualClock clock;
  MessageLoop loop{clock};
  Recorder window;
  void SetUp() override { window.Create(loop); }
};

TEST_F(MessageLoopTest, PostedMessagesRunInOrderAndSentOnesAtOnce) {
  loop.PostMessage(window.Handle(), kWmUser + 1, 1);
  loop.PostMessage(window.Handle(), kWmUser + 2, 2);
  EXPECT_EQ(loop.SendMessage(window.Handle(), kWmUser + 3, 3, 21), 42);
  ASSERT_EQ(window.seen.size(), 1u) << "the sent message is handled before queued ones";
  // RunUntilIdle returns how many messages it dispatched, here the two queued posts.
  EXPECT_EQ(loop.RunUntilIdle(), 2u);
  ASSERT_EQ(window.seen.size(), 3u);
  EXPECT_EQ(window.seen[1].msg, kWmUser + 1);
  EXPECT_EQ(window.seen[2].msg, kWmUser + 2);
}

TEST_F(MessageLoopTest, MessagesForADestroyedWindowAreDropped) {
  Recorder other;
  other.Create(loop);
  loop.PostMessage(other.Handle(), kWmUser);
  loop.SetTimer(other.Handle(), 1, 10);
  const platform::Hwnd gone = other.Handle();
  other.Destroy();
  // The clock has not moved, so the timer is not yet due. The dropped post alone would make the
  // count nonzero.
  EXPECT_EQ(loop.RunUntilIdle(), 0u);
  EXPECT_EQ(loop.SendMessage(gone, kWmUser), 0);
  EXPECT_FALSE(loop.PostMessage(platform::kNullHwnd, kWmUser));
}

TEST_F(MessageLoopTest, TimersFireEveryPeriodOnTheManualClock) {
  loop.SetTimer(window.Handle(), 0, 80000);
  loop.RunFor(79999);
  EXPECT_TRUE(window.seen.empty());
  // The timer fires at exactly 80000, not one tick earlier.
  loop.RunFor(1);
  ASSERT_EQ(window.seen.size(), 1u);
  EXPECT_EQ(window.seen[0].msg, kWmTimer);
  EXPECT_EQ(window.seen[0].at, 80000);
  // Another 160000 ticks bring two more firings, at 160000 and 240000, giving three in all.
  loop.RunFor(160000);
  EXPECT_EQ(window.seen.size(), 3u) << "periodic until killed";
  EXPECT_TRUE(loop.KillTimer(window.Handle(), 0));
  // A second kill finds no timer and reports false.
  EXPECT_FALSE(loop.KillTimer(window.Handle(), 0));
  loop.RunFor(1000000);
  EXPECT_EQ(window.seen.size(), 3u);
}

TEST_F(MessageLoopTest, SetTimerAgainRestartsThePeriod) {
  loop.SetTimer(window.Handle(), 1, 500);
  loop.RunFor(400);
  // Setting the timer again at 400 moves its next firing from 500 to 900.
  loop.SetTimer(window.Handle(), 1, 500);
  loop.RunFor(400);
  EXPECT_TRUE(window.seen.empty());
  loop.RunFor(100);
  EXPECT_EQ(window.seen.size(), 1u);
}

TEST_F(MessageLoopTest, SleepGoesThroughTheClock) {
  loop.Sleep(300);
  EXPECT_EQ(clock.Now(), 300);
}

TEST_F(MessageLoopTest, PostedMessagesComeBeforeDueTimers) {
  loop.SetTimer(window.Handle(), 7, 10);
  // The timer is already due when the post is queued, yet the post is still handled first.
  clock.Advance(10);
  loop.PostMessage(window.Handle(), kWmUser);
  loop.RunUntilIdle();
  ASSERT_EQ(window.seen.size(), 2u);
  EXPECT_EQ(window.seen[0].msg, kWmUser);
  EXPECT_EQ(window.seen[1].msg, kWmTimer);
  EXPECT_EQ(window.seen[1].w, 7u);
}

TEST_F(MessageLoopTest, ModalGatingHoldsPostsAndTimersUntilTheModalCloses) {
  loop.SetTimer(window.Handle(), 1, 100);
  // Only the first message opens the modal scope. Later messages, including the held one, pass
  // straight through.
  window.onMessage = [&](unsigned msg, platform::WParam w) {
    if (msg != kWmUser || w != 1) return;
    // A handler opens a modal box; replies arriving meanwhile wait.
    platform::ModalScope modal(loop);
    loop.PostMessage(window.Handle(), kWmUser, 2);
    // 500 ticks pass the timer's 100-tick period, but it is held as well.
    clock.Advance(500);
    EXPECT_EQ(loop.RunUntilIdle(), 0u);
    EXPECT_EQ(loop.SendMessage(window.Handle(), kWmUser + 9), 0) << "sent messages are not gated";
  };
  loop.PostMessage(window.Handle(), kWmUser, 1);
  loop.RunUntilIdle();
  // Only one timer message arrives, even though five periods passed while it was held.
  ASSERT_EQ(window.seen.size(), 4u);
  EXPECT_EQ(window.seen[0].w, 1u);
  EXPECT_EQ(window.seen[1].msg, kWmUser + 9);
  EXPECT_EQ(window.seen[2].w, 2u) << "the held reply runs after the modal closed";
  EXPECT_EQ(window.seen[3].msg, kWmTimer);
}

TEST(MessageLoopThreads, PostFromAnotherThreadWakesTheLoop) {
  platform::RealClock clock;
  MessageLoop loop(clock);
  Recorder window;
  window.Create(loop);
  std::atomic<int> wakes{0};
  // The hook counts wake-ups the loop gets from posts made on the poster thread.
  loop.SetWakeHook([&] { wakes.fetch_add(1); });
  constexpr int kPosts = 1000;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) loop.PostMessage(window.Handle(), kWmUser, static_cast<platform::WParam>(i));
  });
  // The loop runs on the real clock until all 1000 posts are seen, or fails after the time limit.
  EXPECT_TRUE(loop.RunUntil([&] { return window.seen.size() == kPosts; }, 10000));
  poster.join();
  for (int i = 0; i < kPosts; ++i) ASSERT_EQ(window.seen[static_cast<std::size_t>(i)].w, static_cast<platform::WParam>(i));
  // Each cross-thread post must have woken the loop at least once.
  EXPECT_GE(wakes.load(), kPosts);
}

}  // namespace
