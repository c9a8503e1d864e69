// Window, message handler, pump and cursor on the headless window system.
#include "engine_reset.h"
#include "display/display.h"
#include "platform/headless/headless.h"
#include "platform/plat_messages.h"
#include "platform/platform.h"
#include "input/keys.h"
#include "sys/system.h"
#include "sys/timer.h"
#include "shell/player.h"
#include "shell/window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
// The sink is attached after the reset, so the log starts without the reset's own lines. It points
// into this fixture and must be detached before the fixture is destroyed.
struct WindowTest : testing::Test {
    std::vector<std::string> log;
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
        player_InstallHooks();
        hl_SetLogSinkForTest(&log);
    }
    void TearDown() override { hl_SetLogSinkForTest(nullptr); }
    void script(const char* text) { hl_ResetForTest(text); }
};

TEST_F(WindowTest, MainWindowIsCentredWithAClientOf640By480) {
    // The window is made at 642 by 482, then moved by 2 each way and cut to 640 by 480, which puts
    // the middle of the client at 640, 512.
    ASSERT_TRUE(win_CreateWindow(PlatShow::Normal));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "window create \"ZMX Player 3.50.00\" 318 270 642 482");
    EXPECT_EQ(log[1], "window move 320 272 640 480");
    EXPECT_EQ(log[2], "window show");
    EXPECT_EQ(g_win.frameExtraWidth, 0);
    EXPECT_EQ(g_win.frameExtraHeight, 0);
}

TEST_F(WindowTest, WindowThatCannotBeMadeIsReportedWithItsReason) {
    hl_ResetForTest("fault window_fail\n");
    EXPECT_FALSE(win_CreateWindow(PlatShow::Normal));
    EXPECT_FALSE(g_win.created);
    EXPECT_STREQ(plat().window->lastError(), "no window system (scripted window_fail)");
}

TEST_F(WindowTest, CloseRequestEndsTheProgramInsideThePump) {
    hl_ResetForTest("close\n");
    // The pattern ^$ demands empty error output, so the test fails if the pump returns and the
    // line after it runs.
    EXPECT_EXIT(
        {
            sys_PumpMessages();
            std::fputs("after the pump", stderr);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(WindowTest, AltF4ClosesAndAltOrF10AloneDoNothing) {
    hl_ResetForTest("key 56 alt\nkey 68\n");
    sys_PumpMessages();
    // One entry for each key: neither adds a character entry as key 30 does in the quit test.
    EXPECT_EQ(key_QueueCount(), 2u);   // both keys still reach the queue
    hl_ResetForTest("key 62 alt\n");
    EXPECT_EXIT(sys_PumpMessages(), testing::ExitedWithCode(0), "");
}

TEST_F(WindowTest, QuitIsDroppedAndThePumpReturnsWithoutServicing) {
    sys_StartTimer();
    hl_AdvanceMs(33);
    plat().messages->post({PlatMsgType::Quit, 0, 0});
    // Posted behind the quit message, so it shows where the first pump stopped: the key stays
    // waiting for the second pump. The key code sits from bit 16 up.
    hl_PostMessage({PlatMsgType::KeyDown, 0, 30u << 16});
    sys_PumpMessages();
    EXPECT_EQ(key_QueueCount(), 0u);   // the pump returned at the quit message
    EXPECT_EQ(g_win.lastServicedTick, 0u);
    sys_PumpMessages();
    EXPECT_EQ(key_QueueCount(), 2u);   // the key, and the character it types
    EXPECT_EQ(g_win.lastServicedTick, 2u);
    sys_StopTimer();
}

TEST_F(WindowTest, LosingFocusForgetsHeldKeysAndTheQueue) {
    hl_ResetForTest("keydown 30\nkeydown 31\ndeactivate\n");
    // In windowed mode losing the focus does not minimise the window, which leaves only the key
    // handling to look at.
    g_disp.windowed = 1;
    sys_PumpMessages();
    EXPECT_EQ(key_QueueCount(), 0u);
    EXPECT_EQ(key_State(30), 0);
    EXPECT_EQ(g_win.appActive, 0u);
}

TEST_F(WindowTest, ActivationMinimisesAndRestoresOnlyInFullScreen) {
    ASSERT_TRUE(win_CreateWindow(PlatShow::Normal));
    const struct {
        uint32_t windowed;
        std::vector<std::string> lines;
    } cases[] = {
        {0, {"window minimise", "window restore"}},
        {1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowed);
        g_disp.windowed = c.windowed;
        // Drops the creation lines, or those of the case before, so that the log can be compared
        // whole. The active flag must follow the message in both modes; only the window calls
        // depend on full-screen.
        log.clear();
        hl_ResetMessagesForTest();
        hl_PostMessage({PlatMsgType::ActivateApp, 0, 0});
        sys_PumpMessages();
        EXPECT_EQ(g_win.appActive, 0u);
        hl_PostMessage({PlatMsgType::ActivateApp, 1, 0});
        sys_PumpMessages();
        EXPECT_EQ(g_win.appActive, 1u);
        EXPECT_EQ(log, c.lines);
    }
}

TEST_F(WindowTest, CancelModeAndSystemKey64StandForKeyCode64) {
    // The handler is called directly, without the pump. Cancel mode presses key 64 and the
    // position change releases it; the system key-up has no key-down before it, so it counts a
    // press itself and leaves the key up.
    win_WindowProc({PlatMsgType::CancelMode, 0, 0});
    EXPECT_EQ(key_State(64) & kKeyHeldByKeyboard, kKeyHeldByKeyboard);
    win_WindowProc({PlatMsgType::PosChanging, 0, 0});
    EXPECT_EQ(key_State(64), 0);
    win_WindowProc({PlatMsgType::SysKeyUp, 0, 64u << 16 | kKeyReleased});
    EXPECT_EQ(key_PressCount(64), 2);   // cancel mode, then the key-up's own press
    EXPECT_EQ(key_State(64), 0);
}

TEST_F(WindowTest, CursorHidesOnlyInFullScreen) {
    g_disp.windowed = 1;
    disp_HideCursor();
    EXPECT_TRUE(log.empty());
    g_disp.windowed = 0;
    disp_HideCursor();
    // The second hide logs nothing, and a single show is enough to undo both.
    disp_HideCursor();
    sys_ShowCursor();
    EXPECT_EQ(log, (std::vector<std::string>{"cursor hidden", "cursor shown"}));
}

TEST_F(WindowTest, SoundIsServicedOncePerTickChange) {
    sys_StartTimer();
    // Each pump that finds no message lets 1 ms pass, so the tick at 33 ms falls inside the loop
    // and adds 2 to the count.
    for (int i = 0; i < 40; ++i) sys_PumpMessages();   // 40 ms: one tick
    EXPECT_EQ(g_win.lastServicedTick, 2u);
    // Changes the count without a timer tick: the next pump reaches only 41 ms, short of the
    // second tick at 66 ms, so the 3 comes from this bump alone.
    sys_BumpTickCount(1);
    sys_PumpMessages();
    EXPECT_EQ(g_win.lastServicedTick, 3u);
    sys_StopTimer();
}
}
