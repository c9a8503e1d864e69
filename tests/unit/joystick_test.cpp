// Joystick: axis scaling, throttle and rudder options, buttons and hat as keys, the key queue,
// and the key overrides of the axes, on the headless joystick.
#include "engine_reset.h"
#include "input/joystick.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "input/keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// The headless joystick takes its devices and positions from an environment variable, which
// outlives a test. It is cleared on both sides so that neither the caller's environment nor an
// earlier test supplies a device.
struct JoystickTest : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine());
        unsetenv("ZMX_JOYSTICK");
    }
    void TearDown() override { unsetenv("ZMX_JOYSTICK"); }
};

// Replaces the former setting. Reads and polls pick up the new positions without another
// joy_Init(), and tests use this to press and release buttons; a different device or other options
// need joy_Init() again.
void stick(const std::string& setting) { setenv("ZMX_JOYSTICK", setting.c_str(), 1); }

TEST_F(JoystickTest, AxisScaleHasADeadZoneAndRoundsHalfUp) {
    struct Case {
        uint32_t raw;
        int32_t value;
    };
    // The dead zone runs 2048 steps to each side of 32768, that is from 30720 to 34816. Beyond it
    // the values fit a slope of 1023 over 30720 steps: 40000 lies 5184 past the edge, and 5184 *
    // 1023 / 30720 = 172.6 becomes 173.
    const Case cases[] = {{32768, 0}, {30720, 0},   {34815, 0},   {34816, 0},  {34817, 0},   {30719, 0},
                          {65535, 1023}, {0, -1023}, {49152, 477}, {40000, 173}, {20000, -357}};
    for (const Case& c : cases) EXPECT_EQ(joy_ScaleAxis(c.raw), c.value) << c.raw;
}

TEST_F(JoystickTest, ThrottleAndRudderFollowTheOptionsAndCapabilities) {
    struct Case {
        const char* name;
        const char* device;
        uint8_t options;
        int32_t throttle, rudder;
    };
    // Inverting mirrors the throttle within 0 to 1023 but changes the sign of the rudder. The
    // invert option alone does nothing: without the read option the throttle stays 0 instead of
    // turning into 1023. A position such as r=65535 is ignored unless the device also lists the
    // rudder among its capabilities.
    const Case cases[] = {
        {"throttle_low", "x y z=2046", kJoyReadThrottle, 0, 0},
        {"throttle_low_inverted", "x y z=2046", kJoyReadThrottle | kJoyInvertThrottle, 1023, 0},
        {"throttle_floor", "x y z=2047", kJoyReadThrottle, 0, 0},
        {"throttle_middle", "x y z=33767", kJoyReadThrottle, 528, 0},
        {"throttle_top_capped", "x y z=65535", kJoyReadThrottle, 1023, 0},
        {"throttle_top_inverted", "x y z=65535", kJoyReadThrottle | kJoyInvertThrottle, 0, 0},
        {"throttle_not_asked", "x y z=65535", kJoyInvertThrottle, 0, 0},
        {"rudder", "rudder r=65535", kJoyReadRudder, 0, 1023},
        {"rudder_inverted", "rudder r=65535", kJoyReadRudder | kJoyInvertRudder, 0, -1023},
        {"rudder_not_asked", "rudder r=65535", 0, 0, 0},
        {"no_rudder_axis", "x r=65535", kJoyReadRudder, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stick(c.device);
        joy_Init(1, c.options);
        joy_Read();
        EXPECT_EQ(joy_ReadAxes().throttle, c.throttle);
        EXPECT_EQ(joy_ReadAxes().rudder, c.rudder);
        EXPECT_EQ(joy_EffectiveAxes().throttle, c.throttle);
    }
}

TEST_F(JoystickTest, AxesNeedTheirCapabilityAndReadsFailToThePresets) {
    // A bare "x" gives the device the axis, while "y=0" sets a position and grants no capability.
    // A Y axis read from position 0 would come out as -1023, so the 0 below proves that it was
    // left out.
    stick("x y=0 x=65535");
    joy_Init(1, 0);
    joy_Read();
    EXPECT_EQ(joy_ReadAxes().x, 1023);
    EXPECT_EQ(joy_ReadAxes().y, 0);   // no Y axis
    // The setting changes without a new joy_Init(). A failed read discards the position and the
    // buttons given here: X comes out as for raw 0, which is -1023.
    stick("x fail x=65535 buttons=1");
    joy_Read();
    EXPECT_EQ(joy_ReadAxes().x, joy_ScaleAxis(0));   // the preset position
    EXPECT_EQ(joy_StateWord(), 0);
}

TEST_F(JoystickTest, InitPicksTheFirstDeviceThatAnswers) {
    // Semicolons separate the devices, numbered from 0, and "-" stands for one that does not
    // answer. Device 2 would answer too, but the search stops at device 1.
    stick("-;x y;x hat");
    joy_Init(1, 0);
    EXPECT_EQ(joy_Device(), 1u);
    EXPECT_EQ(joy_Caps(), kJoyCapAnswers | kJoyCapX | kJoyCapY);
    stick("-;-;hat rudder");
    joy_Init(1, 0);
    EXPECT_EQ(joy_Device(), 2u);
    EXPECT_EQ(joy_Caps(), kJoyCapAnswers | kJoyCapHat | kJoyCapRudder);
    unsetenv("ZMX_JOYSTICK");
    // Device 0 is also the number of a real first device, so it is the empty capability word that
    // tells that none was found.
    joy_Init(1, 0);
    EXPECT_EQ(joy_Device(), 0u);
    EXPECT_EQ(joy_Caps(), 0);
}

TEST_F(JoystickTest, ButtonOneGivesOneEventWhileHeldAndReleaseClearsTheKey) {
    stick("x y buttons=1");
    joy_Init(1, 0);
    joy_Poll();
    EXPECT_EQ(key_QueueCount(), 1u);
    EXPECT_TRUE(key_State(21) & kKeyHeldByJoystick);
    EXPECT_EQ(key_PressCount(21), 1u);
    KeyEvent ev{};
    ASSERT_TRUE(key_Read(&ev));
    EXPECT_EQ(ev.code, 21);
    EXPECT_EQ(ev.ch, 0);
    for (int i = 0; i < 3; ++i) joy_Poll();   // held: no further events
    EXPECT_EQ(key_QueueCount(), 0u);
    EXPECT_EQ(key_PressCount(21), 1u);
    // The release clears the held bit but queues nothing. The queue was empty before, so the count
    // of 1 at the end comes from the second press alone.
    stick("x y buttons=0");
    joy_Poll();
    EXPECT_FALSE(key_State(21) & kKeyHeldByJoystick);
    stick("x y buttons=1");
    joy_Poll();   // pressed again: a new event
    EXPECT_EQ(key_QueueCount(), 1u);
}

TEST_F(JoystickTest, ButtonsAndHatMapToTheirKeys) {
    struct Case {
        const char* name;
        const char* device;
        uint16_t state;
        uint8_t key;   // the key held, 0 for none
    };
    // The state word holds buttons 1 to 12 in bits 0 to 11 and the hat directions in bits 12 to
    // 15. A hat at 18000 is two quarter turns, so it sets bit 14 and holds key 15. Button 13 has
    // to be masked off because its bit 12 is the one for hat up.
    const Case cases[] = {
        {"button_12", "buttons=0x800", 1u << 11, 12},
        {"button_13_ignored", "buttons=0x1000", 0, 0},
        {"hat_up", "hat hat=0", 1u << 12, 13},
        {"hat_right", "hat hat=9000", 1u << 13, 14},
        {"hat_down", "hat hat=18000", 1u << 14, 15},
        {"hat_left", "hat hat=27000", 1u << 15, 16},
        {"hat_centred", "hat hat=65535", 0, 0},
        {"hat_past_a_turn", "hat hat=36000", 0, 0},
        {"hat_stray_value", "hat hat=200000", 0, 0},   // would shift past the word onto a button
        {"hat_stray_top", "hat hat=0xFFFFFFFF", 0, 0},
        {"no_hat_capability", "x hat=9000", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets are needed for each case: keys still held or buttons remembered as pressed
        // from the case before would change the held keys and the event count.
        key_Reset();
        joy_ResetForTest();
        stick(c.device);
        joy_Init(1, 0);
        joy_Poll();
        EXPECT_EQ(joy_StateWord(), c.state);
        for (uint8_t k : kJoystickKeyMap) EXPECT_EQ((key_State(k) & kKeyHeldByJoystick) != 0, k == c.key) << int(k);
        EXPECT_EQ(key_QueueCount(), c.key ? 1u : 0u);
    }
}

TEST_F(JoystickTest, FullQueueStillSetsTheKeyButAddsNoEvent) {
    for (uint32_t i = 0; i < kKeyQueueSize; ++i) key_Press(30);
    ASSERT_EQ(key_QueueCount(), kKeyQueueSize);
    stick("buttons=2");
    joy_Init(1, 0);
    // The held bit and the press count are updated whether or not the queue has room, so code that
    // looks at key states still notices the button when its event is lost.
    joy_Poll();
    EXPECT_EQ(key_QueueCount(), kKeyQueueSize);
    EXPECT_TRUE(key_State(22) & kKeyHeldByJoystick);
    EXPECT_EQ(key_PressCount(22), 1u);
}

TEST_F(JoystickTest, OffTheJoystickDoesNothingAndReadClearsTheAxes) {
    stick("x y x=65535 buttons=1");
    joy_Poll();
    EXPECT_EQ(key_QueueCount(), 0u);
    joy_Init(1, 0);
    // joy_Read() handles the buttons as well as the axes, so the event for button 1 appears here
    // without a call to joy_Poll().
    joy_Read();
    EXPECT_EQ(joy_ReadAxes().x, 1023);
    EXPECT_EQ(key_QueueCount(), 1u);
    joy_Init(0, 0);
    joy_Read();   // off: axes and the edge memory cleared
    EXPECT_EQ(joy_ReadAxes().x, 0);
    EXPECT_EQ(joy_EffectiveAxes().x, 0);
    joy_Init(1, 0);
    joy_Poll();   // the button counts as newly pressed again
    EXPECT_EQ(key_QueueCount(), 2u);
}

TEST_F(JoystickTest, HeldDirectionKeysOverrideTheAxesWhileTheirCountersRun) {
    stick("x y rudder x=65535 y=0 r=32768");
    joy_Init(1, kJoyReadRudder);
    joy_Read();
    joy_KeyAxes();
    EXPECT_EQ(joy_EffectiveAxes().x, 1023);   // nothing held: the read axes

    key_SetJoystickHold(77, true);   // right
    key_SetJoystickHold(71, true);   // up-left comes later in the table and wins on both axes
    key_SetJoystickHold(51, true);
    // Counters grow by 2 per tick while a key is held, and each joy_KeyAxes() takes 1 off. The
    // holds are released right after, so the override lasts for exactly two calls (2, 1, 0), which
    // shows that it follows the counters and not the held bits.
    key_AdvanceHeld();               // one timer tick: the counters are 2
    key_SetJoystickHold(77, false);
    key_SetJoystickHold(71, false);
    key_SetJoystickHold(51, false);
    joy_KeyAxes();
    EXPECT_EQ(joy_EffectiveAxes().x, -1000);
    EXPECT_EQ(joy_EffectiveAxes().y, -1000);
    EXPECT_EQ(joy_EffectiveAxes().rudder, 1000);
    // The counter of key 77 runs down too, although key 71 overwrote its effect on X.
    EXPECT_EQ(key_HeldCounter(77), 1u);
    EXPECT_EQ(key_HeldCounter(71), 1u);
    joy_KeyAxes();
    EXPECT_EQ(key_HeldCounter(71), 0u);
    joy_KeyAxes();   // the counters have run out
    EXPECT_EQ(joy_EffectiveAxes().x, 1023);
    EXPECT_EQ(joy_EffectiveAxes().y, -1023);
    EXPECT_EQ(joy_EffectiveAxes().rudder, 0);
    EXPECT_EQ(joy_ReadAxes().x, 1023);   // the read axes are never changed by keys
}
}
