// Keyboard: scan-code translation, modifier bits, repeat handling and the event queue.
#include "engine_reset.h"
#include "platform/plat_messages.h"
#include "platform/platform.h"
#include "platform/headless/headless.h"
#include "input/keys.h"

#include <gtest/gtest.h>

namespace {
// Resets the engine before each test, so held keys, press counts and queued events left by one
// test can't change the next. A failed reset is fatal in SetUp, and the test body is then not run.
struct KeysTest : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
    }
};

// Packs a scan code and its two flags into the data word that key_Down, key_Up and key_Translate
// take. The scan code is not masked here, so 0x80 | 30 reaches the translation with its high bit
// still set.
uint32_t keyData(uint32_t scan, bool extended = false, bool repeat = false) {
    return scan << kKeyScanShift | (extended ? kKeyExtended : 0) | (repeat ? kKeyRepeat : 0);
}

struct TranslateCase {
    const char* name;
    uint32_t scan;
    bool extended;
    uint8_t code;
};

TEST_F(KeysTest, ScanCodesTranslateToKeyCodes) {
    // The extended flag picks another code for some scans (55 gives 90 with it, 55 without) and
    // changes nothing for others (28, 29, 56). Both Shift keys end as 54.
    const TranslateCase cases[] = {
        {"esc", 1, false, 1},
        {"print_screen_ext", 55, true, 90},
        {"keypad_star_plain", 55, false, 55},
        {"keypad_slash_ext", 53, true, 125},
        {"slash_plain", 53, false, 53},
        {"num_lock_ext", 69, true, 89},
        {"grey_home", 71, true, 112},
        {"grey_up", 72, true, 113},
        {"grey_left", 75, true, 116},
        {"grey_delete", 83, true, 124},
        {"keypad_home_plain", 71, false, 71},
        {"left_shift", 42, false, 54},
        {"left_shift_ext", 42, true, 54},
        {"right_shift", 54, false, 54},
        {"keypad_enter", 28, true, 28},
        {"right_ctrl", 29, true, 29},
        {"right_alt", 56, true, 56},
        {"scan_above_127_masked", 0x80 | 30, false, 30},
    };
    for (const TranslateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(key_Translate(keyData(c.scan, c.extended)), c.code);
    }
}

TEST_F(KeysTest, HoldingAKeyGivesOnePressAndRepeatsAddNothing) {
    key_Down(keyData(30));
    key_Down(keyData(30, false, true));
    key_Down(keyData(30, false, true));
    EXPECT_EQ(key_PressCount(30), 1);
    EXPECT_EQ(key_QueueCount(), 1u);
    EXPECT_EQ(key_State(30) & kKeyHeldByKeyboard, kKeyHeldByKeyboard);
    key_Up(keyData(30));
    // The whole state must be zero here, not just the keyboard bit.
    EXPECT_EQ(key_State(30), 0);
    KeyEvent ev{};
    ASSERT_TRUE(key_Read(&ev));
    EXPECT_EQ(ev.code, 30);
    EXPECT_EQ(ev.ch, 0);
    // One event was queued for the whole hold, so the release queues none either.
    EXPECT_FALSE(key_Read(&ev));
}

TEST_F(KeysTest, ModifiersComeFromKeysHeldBeforeTheEvent) {
    key_Down(keyData(29));             // Ctrl: its own event carries no Ctrl bit
    key_Down(keyData(42));             // left Shift
    key_Down(keyData(33));             // F with Ctrl and Shift
    key_Down(keyData(56, true));       // right Alt
    key_Down(keyData(14));             // Backspace
    // A character event has code 0 and takes the modifiers held at that moment, Backspace
    // included.
    key_Char('a');
    KeyEvent ev{};
    const struct {
        uint8_t code, ch, mods;
    } expected[] = {
        {29, 0, 0},
        {54, 0, kModCtrl},
        {33, 0, kModCtrl | kModShift},
        {56, 0, kModCtrl | kModShift},
        {14, 0, kModCtrl | kModShift | kModAlt},
        {0, 'a', kModCtrl | kModShift | kModAlt | kModBackspace},
    };
    // Reading starts after all the keys are down, so these values hold only if the modifiers are
    // stored with each event when it is queued.
    for (const auto& e : expected) {
        ASSERT_TRUE(key_Read(&ev));
        EXPECT_EQ(ev.code, e.code);
        EXPECT_EQ(ev.ch, e.ch);
        EXPECT_EQ(ev.mods, e.mods);
    }
    EXPECT_FALSE(key_Read(&ev));
}

TEST_F(KeysTest, CharactersBelow31AreNotQueued) {
    for (uint32_t c : {0u, 8u, 13u, 27u, 30u}) key_Char(c);
    EXPECT_EQ(key_QueueCount(), 0u);
    // 31 is the lowest character kept; 30 above was still dropped.
    key_Char(31);
    key_Char(0x141);   // only the low byte counts
    KeyEvent ev{};
    ASSERT_TRUE(key_Read(&ev));
    EXPECT_EQ(ev.ch, 31);
    ASSERT_TRUE(key_Read(&ev));
    EXPECT_EQ(ev.ch, 0x41);
}

TEST_F(KeysTest, QueueHoldsThirtyTwoInOrderAndDropsTheRest) {
    // Scans 2 to 34 make 33 different keys; the last, 34, finds the queue full.
    for (uint32_t i = 0; i < 33; ++i) key_Down(keyData(i + 2));
    EXPECT_EQ(key_QueueCount(), 32u);
    EXPECT_EQ(key_State(34) & kKeyHeldByKeyboard, kKeyHeldByKeyboard);   // the dropped key is still held
    EXPECT_EQ(key_PressCount(34), 1);
    KeyEvent ev{};
    for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_TRUE(key_Read(&ev));
        EXPECT_EQ(ev.code, i + 2);
    }
    EXPECT_FALSE(key_Read(&ev));
}

TEST_F(KeysTest, ResetForgetsStatesCountersAndQueue) {
    key_Down(keyData(30));
    // Makes the counter nonzero first, or the check after the reset would prove nothing about it.
    key_AdvanceHeld();
    key_Reset();
    EXPECT_EQ(key_State(30), 0);
    EXPECT_EQ(key_PressCount(30), 0);
    EXPECT_EQ(key_HeldCounter(30), 0);
    EXPECT_EQ(key_QueueCount(), 0u);
}

TEST_F(KeysTest, HeldCountersAdvanceForHeldKeysAndWrapAt128) {
    key_Down(keyData(30));
    key_SetJoystickHold(21, true);
    // Each advance adds 2: 63 of them give 126, and the 64th reaches 128, which wraps to 0.
    for (int i = 0; i < 63; ++i) key_AdvanceHeld();
    EXPECT_EQ(key_HeldCounter(30), 126);
    EXPECT_EQ(key_HeldCounter(21), 126);
    EXPECT_EQ(key_HeldCounter(31), 0);
    key_AdvanceHeld();
    EXPECT_EQ(key_HeldCounter(30), 0);
    // Going down by 1 from 0 wraps the other way, to 127.
    key_DecrementHeld(30);
    EXPECT_EQ(key_HeldCounter(30), 127);
    key_SetJoystickHold(21, false);
    key_AdvanceHeld();
    EXPECT_EQ(key_HeldCounter(21), 0);   // no longer held: left alone
    EXPECT_EQ(key_State(21), 0);
}

TEST_F(KeysTest, JoystickPressCountsAndQueuesWithCurrentModifiers) {
    key_Down(keyData(54));
    // Takes the Shift press out of the queue, so the next event read is the joystick's. Shift
    // itself stays held and gives that event its modifier.
    while (key_QueueCount()) {
        KeyEvent ev;
        key_Read(&ev);
    }
    key_Press(kJoystickKeyMap[4]);
    EXPECT_EQ(key_PressCount(5), 1);
    KeyEvent ev{};
    ASSERT_TRUE(key_Read(&ev));
    EXPECT_EQ(ev.code, 5);
    EXPECT_EQ(ev.mods, kModShift);
}
}
