// Frame timer: the 32.32 playback clock, the tick count and the timer's start and failure.
#include "engine_reset.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/plat_timer.h"
#include "input/keys.h"
#include "shell/player.h"
#include "sys/system.h"
#include "sys/timer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {
struct TimerTest : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
    }
    void TearDown() override { sys_StopTimer(); }
};

TEST_F(TimerTest, ClockWholePartFollowsTheIncrement) {
    const struct {
        int ticks;
        uint32_t whole;
    } cases[] = {{1, 3}, {2, 7}, {30, 118}, {31, 122}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        sys_TimerResetForTest();
        for (int i = 0; i < c.ticks; ++i) sys_TimerTick();
        EXPECT_EQ(sys_ReadClock(), c.whole);
        EXPECT_EQ(sys_TickCount(), uint32_t(2 * c.ticks));
    }
}

TEST_F(TimerTest, ClockCarriesIntoTheWholePartAcrossManyTicks) {
    // 1,000 ticks of 3.96 units are 3,960 units (the cut fraction loses less than one unit)
    for (int i = 0; i < 1000; ++i) sys_TimerTick();
    EXPECT_EQ(sys_ReadClock(), 3959u);
}

TEST_F(TimerTest, TicksRunOnVirtualTimeEvery33Ms) {
    sys_StartTimer();
    sys_StartTimer();   // a second start has no effect
    hl_AdvanceMs(32);
    EXPECT_EQ(sys_TickCount(), 0u);
    hl_AdvanceMs(1);
    EXPECT_EQ(sys_TickCount(), 2u);
    EXPECT_EQ(sys_ReadClock(), 3u);
    hl_AdvanceMs(33 * 29);
    EXPECT_EQ(sys_ReadClock(), 118u);
    sys_StopTimer();
    sys_StopTimer();
    hl_AdvanceMs(1000);
    EXPECT_EQ(sys_ReadClock(), 118u);
}

TEST_F(TimerTest, TickAdvancesHeldKeyCounters) {
    player_InstallHooks();   // the tick reaches the keys through the ground layer's hooks
    key_Down(30u << 16);
    sys_TimerTick();
    sys_TimerTick();
    EXPECT_EQ(key_HeldCounter(30), 4);
}

// the report is the player's (tests/e2e: "Timer Failed to Init"); the timer says it failed and
// stays stopped, so that a later start tries again
TEST_F(TimerTest, EventThatCannotStartIsRefused) {
    hl_ResetForTest("fault timer_fail\n");
    EXPECT_FALSE(sys_StartTimer());
    EXPECT_TRUE(sys_StartTimer());
}

// the idle wait of a waiting loop: on virtual time the pump's empty peek is the wait, so idling
// adds nothing and runs no tick; with the real timer it sleeps, and a tick ends it early
TEST_F(TimerTest, IdleOnVirtualTimeLetsNoTimePass) {
    sys_StartTimer();
    hl_AdvanceMs(20);
    for (int i = 0; i < 100; ++i) sys_Idle();
    EXPECT_EQ(hl_NowMs(), 20u);
    EXPECT_EQ(sys_TickCount(), 0u);
}

TEST(SdlTimerIdle, SleepsItsTimeWithoutATickAndWakesAtATick) {
    if (!ZMX_TEST_HAS_SDL) GTEST_SKIP() << "built without the SDL backend";
    using Clock = std::chrono::steady_clock;
    plat_Select("sdl");
    sys_TimerResetForTest();
    Clock::time_point start = Clock::now();
    plat().timer->idle(40);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40)) << "no timer runs: the whole time is slept";

    sys_StartTimer();
    start = Clock::now();
    // a tick comes every 33 ms: the wait of a minute ends at the first one
    plat().timer->idle(60000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    sys_StopTimer();
    plat_Select("headless");
}
}
