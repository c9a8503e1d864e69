// Joystick. Polled from key_Read on the main thread; only the held counters, which the frame
// timer advances, are shared, and keys.h changes them atomically.
#include "input/joystick.h"

#include "platform/platform.h"
#include "input/keys.h"

#include <cstring>

namespace {
constexpr uint32_t kInputBits = 16;
constexpr uint32_t kButtonMask = 0xFFF;      // buttons 1 to 12
constexpr uint32_t kFirstHatBit = 12;
constexpr uint32_t kHatRound = 4500;         // half of 90 degrees in hundredths
// The multiply and 32-bit shift in joy_UpdateKeys stand in for a division by 9000. Rounding up
// matters at exact multiples: 9000 x 477219 just passes 2^32 and gives 1, while 9000 x 477218
// would fall short and give 0.
constexpr uint64_t kHatDivide = 477219;      // 2^32 / 9000, rounded up
constexpr uint32_t kAxisCentre = 32768;
constexpr int32_t kDeadHigh = 34816;         // centre + 2048
constexpr int32_t kDeadLow = 30720;          // centre - 2048
constexpr int64_t kAxisScale = 143025152;    // 2^32 x 1023 / 30720
constexpr uint32_t kThrottleFloor = 2047;
constexpr int64_t kThrottleScale = 71511040; // 2^32 x 1023 / 61440
constexpr int32_t kAxisMax = 1023;
constexpr int32_t kKeyAxis = 1000;

constexpr uint32_t kPollFlags = kJoyReturnButtons | kJoyReturnHat;
constexpr uint32_t kReadFlags = kJoyReturnX | kJoyReturnY | kJoyReturnZ | kJoyReturnR | kJoyReturnHat |
                                kJoyReturnButtons | kJoyReturnCentred;

// direction keys that override the axes while their held counters run; later rows win
struct KeyAxis {
    uint8_t code;
    // Each flag tells whether the row touches that axis at all, so a 0 in x, y or rudder of a row
    // without the flag leaves the axis as read.
    bool setX, setY, setRudder;
    int32_t x, y, rudder;
};
constexpr KeyAxis kKeyAxes[] = {
    {75, true, false, false, -kKeyAxis, 0, 0},         {77, true, false, false, kKeyAxis, 0, 0},
    {72, false, true, false, 0, -kKeyAxis, 0},         {80, false, true, false, 0, kKeyAxis, 0},
    {71, true, true, false, -kKeyAxis, -kKeyAxis, 0},  {81, true, true, false, kKeyAxis, kKeyAxis, 0},
    {73, true, true, false, kKeyAxis, -kKeyAxis, 0},   {79, true, true, false, -kKeyAxis, kKeyAxis, 0},
    {51, false, false, true, 0, 0, kKeyAxis},          {52, false, false, true, 0, 0, -kKeyAxis},
};

struct Joystick {
    uint8_t enabled;
    uint8_t options;
    uint32_t device;
    uint8_t caps;
    // Centred has to be set explicitly, because 0 is a real direction: joy_UpdateKeys turns it
    // into bit 12, hat up.
    uint32_t hat = kJoyHatCentred;
    uint32_t buttons;
    uint16_t state;
    uint16_t previousState;
    // Each input's level at the last update, against which joy_UpdateKeys finds new presses.
    uint8_t lastBits[kInputBits];
    JoyAxes read;
    JoyAxes effective;
} s_joy;

PlatJoyPos joy_Preset(uint32_t flags) {
    PlatJoyPos pos{};
    pos.size = sizeof pos;
    pos.flags = flags;
    pos.hat = kJoyHatCentred;
    return pos;
}

// Positions below the floor give 0 and the rest scale linearly. The top of the range overshoots
// and is cut: 65535 gives (63488 x 71511040) >> 32 = 1057, returned as 1023.
int32_t joy_Throttle(uint32_t z) {
    if (z < kThrottleFloor) return 0;
    int64_t t = (int64_t(z - kThrottleFloor) * kThrottleScale) >> 32;
    return t > kAxisMax ? kAxisMax : int32_t(t);
}
}

uint8_t joy_GetCaps(uint32_t device) {
    PlatJoyCaps caps{};
    if (!plat().joystick->caps(device, &caps)) return 0;
    // This bit is set for every device that answers, so a result of 0 can only mean no answer,
    // which is how joy_Init tells the two apart.
    uint8_t flags = kJoyCapAnswers;
    if (caps.hasRudder) flags |= kJoyCapRudder;
    if (caps.hasFourWayHat) flags |= kJoyCapHat;
    if (caps.xMax != 0) flags |= kJoyCapX;
    if (caps.yMax != 0) flags |= kJoyCapY;
    return flags;
}

void joy_GetPos(uint32_t device, PlatJoyPos* pos) {
    // The call works on a copy that starts with the caller's size and flags. Whatever a failing
    // call may have written stays in the copy, and the caller keeps its presets.
    PlatJoyPos read = *pos;
    if (plat().joystick->position(device, &read)) *pos = read;
}

void joy_Init(uint8_t enabled, uint8_t options) {
    s_joy.enabled = enabled;
    s_joy.options = options;
    // With no device answering, these values stand: device 0 without capabilities, for which
    // joy_Read leaves all four axes at 0.
    s_joy.device = 0;
    s_joy.caps = 0;
    for (uint32_t d = 0; d < kPlatJoysticks; ++d) {
        uint8_t caps = joy_GetCaps(d);
        if (caps == 0) continue;
        s_joy.device = d;
        s_joy.caps = caps;
        break;
    }
    s_joy.hat = kJoyHatCentred;
}

void joy_Poll() {
    if (!s_joy.enabled) return;
    // Only buttons and hat are requested, so the axes keep the values of the last joy_Read. If the
    // read fails, the preset hat and empty buttons release the joystick's holds.
    PlatJoyPos pos = joy_Preset(kPollFlags);
    joy_GetPos(s_joy.device, &pos);
    s_joy.hat = pos.hat;
    s_joy.buttons = pos.buttons;
    joy_UpdateKeys();
}

void joy_Read() {
    if (!s_joy.enabled) {
        s_joy.read = s_joy.effective = JoyAxes{};
        // With the levels forgotten, a button already down when the joystick is switched on again
        // counts as a new press.
        std::memset(s_joy.lastBits, 0, sizeof s_joy.lastBits);
        return;
    }
    PlatJoyPos pos = joy_Preset(kReadFlags);
    joy_GetPos(s_joy.device, &pos);
    s_joy.hat = pos.hat;
    s_joy.buttons = pos.buttons;
    JoyAxes a{};
    if (s_joy.caps & kJoyCapX) a.x = joy_ScaleAxis(pos.x);
    if (s_joy.caps & kJoyCapY) a.y = joy_ScaleAxis(pos.y);
    if ((s_joy.caps & kJoyCapRudder) && (s_joy.options & kJoyReadRudder)) {
        a.rudder = joy_ScaleAxis(pos.r);
        if (s_joy.options & kJoyInvertRudder) a.rudder = -a.rudder;
    }
    // every device that answers may have its throttle read
    if ((s_joy.caps & kJoyCapAnswers) && (s_joy.options & kJoyReadThrottle)) {
        a.throttle = joy_Throttle(pos.z);
        // The throttle lies in 0..1023, ten bits, so flipping them all gives 1023 - t: 0 becomes
        // 1023 and 1000 becomes 23.
        if (s_joy.options & kJoyInvertThrottle) a.throttle ^= kAxisMax;
    }
    s_joy.read = s_joy.effective = a;
    joy_UpdateKeys();
}

void joy_UpdateKeys() {
    uint32_t hatBit = 0;
    if ((s_joy.caps & kJoyCapHat) && s_joy.hat != kJoyHatCentred) {
        // Adding half a sector first rounds to the nearest direction. Hat 9000 gives 13500 / 9000
        // = 1, so bit 13 is set, which the key map turns into key code 14.
        uint64_t d = ((uint64_t(s_joy.hat) + kHatRound) * kHatDivide) >> 32;
        // a position past the last direction (a driver's stray value) names no bit of the word
        if (kFirstHatBit + d < kInputBits) hatBit = 1u << (kFirstHatBit + d);
    }
    s_joy.previousState = s_joy.state;
    s_joy.state = uint16_t((s_joy.buttons & kButtonMask) | hatBit);
    for (uint32_t i = 0; i < kInputBits; ++i) {
        uint8_t k = kJoystickKeyMap[i];
        if (k == 0) continue;
        uint8_t b = (s_joy.state >> i) & 1;
        // The hold is renewed on every update, but a press is queued only when the bit goes from 0
        // to 1, so a button kept down makes one event.
        key_SetJoystickHold(k, b != 0);
        if (b == s_joy.lastBits[i]) continue;
        s_joy.lastBits[i] = b;
        if (b) key_Press(k);
    }
}

// Distance is measured from the edge of the dead zone, not from the centre, so the output starts
// at 0 there without a jump. For example, raw 50000 gives v = 15184, which scales to 505.64 and
// rounds to 506; raw 0 gives -1023 and raw 65535 gives 1023.
int32_t joy_ScaleAxis(uint32_t raw) {
    int32_t v;
    if (raw >= kAxisCentre) {
        v = int32_t(raw) - kDeadHigh;
        if (v < 0) return 0;
    } else {
        v = int32_t(raw) - kDeadLow;
        if (v >= 0) return 0;
    }
    int64_t p = int64_t(v) * kAxisScale;
    // p / 2^32 rounded half up: the whole part plus bit 31
    return int32_t((p >> 32) + ((p >> 31) & 1));
}

void joy_KeyAxes() {
    // Starting again from the read axes lets an override vanish once its counter is used up.
    s_joy.effective = s_joy.read;
    for (const KeyAxis& k : kKeyAxes) {
        if (key_HeldCounter(k.code) == 0) continue;
        // Each call uses up one count, while the timer adds 2 per tick as long as the key is held.
        // After release the override therefore lasts for the counts left: a counter of 6 serves
        // six more calls.
        key_DecrementHeld(k.code);
        if (k.setX) s_joy.effective.x = k.x;
        if (k.setY) s_joy.effective.y = k.y;
        if (k.setRudder) s_joy.effective.rudder = k.rudder;
    }
}

JoyAxes joy_ReadAxes() { return s_joy.read; }
JoyAxes joy_EffectiveAxes() { return s_joy.effective; }
uint16_t joy_StateWord() { return s_joy.state; }
uint32_t joy_Device() { return s_joy.device; }
uint8_t joy_Caps() { return s_joy.caps; }

void joy_ResetForTest() { s_joy = Joystick{}; }
