// The headless backend's joystick, set by ZMX_JOYSTICK and read afresh on every call (so a test
// may move the stick between polls). Devices 0 to 2 are separated by ';'. A device is "-" (it
// does not answer) or blank-separated words: x, y, z, rudder and hat give it those axes and a
// four-direction hat; x=N, y=N, z=N, r=N (0..65535), buttons=N (bit i: button i+1) and hat=N
// (hundredths of a degree, 65535 centred) give its position; "fail" makes every position read
// fail. Axes rest at 32768, the throttle at 0.
#include "platform/plat_joystick.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {
constexpr uint32_t kAxisCentre = 32768;
constexpr uint32_t kAxisMax = 65535;
constexpr uint32_t kButtons = 12;

struct HlStick {
    bool answers;
    PlatJoyCaps caps;
    PlatJoyPos pos;
    bool fails;
};

HlStick hl_Stick(uint32_t device) {
    HlStick s{};
    s.pos.x = s.pos.y = s.pos.r = kAxisCentre;
    s.pos.hat = kJoyHatCentred;
    const char* env = std::getenv("ZMX_JOYSTICK");
    std::string all = env ? env : "";
    for (uint32_t d = 0; d < device; ++d) {
        size_t at = all.find(';');
        if (at == std::string::npos) return s;
        all.erase(0, at + 1);
    }
    std::string text = all.substr(0, all.find(';'));
    std::istringstream words(text);
    std::string w;
    if (!(words >> w) || w == "-") return s;
    s.answers = true;
    s.caps.buttons = kButtons;
    do {
        size_t eq = w.find('=');
        std::string key = w.substr(0, eq);
        uint32_t value = eq == std::string::npos ? 0 : uint32_t(std::strtoul(w.c_str() + eq + 1, nullptr, 0));
        if (eq == std::string::npos) {
            if (key == "x") s.caps.xMax = kAxisMax;
            else if (key == "y") s.caps.yMax = kAxisMax;
            else if (key == "z") s.caps.zMax = kAxisMax;
            else if (key == "rudder") s.caps.hasRudder = true, s.caps.rMax = kAxisMax;
            else if (key == "hat") s.caps.hasFourWayHat = true;
            else if (key == "fail") s.fails = true;
        } else if (key == "x") s.pos.x = value;
        else if (key == "y") s.pos.y = value;
        else if (key == "z") s.pos.z = value;
        else if (key == "r") s.pos.r = value;
        else if (key == "buttons") s.pos.buttons = value;
        else if (key == "hat") s.pos.hat = value;
    } while (words >> w);
    return s;
}

bool hl_JoyCaps(uint32_t device, PlatJoyCaps* caps) {
    if (device >= kPlatJoysticks) return false;
    HlStick s = hl_Stick(device);
    if (!s.answers) return false;
    *caps = s.caps;
    return true;
}

bool hl_JoyPosition(uint32_t device, PlatJoyPos* pos) {
    if (device >= kPlatJoysticks) return false;
    HlStick s = hl_Stick(device);
    if (!s.answers || s.fails) return false;
    if (pos->flags & kJoyReturnX) pos->x = s.pos.x;
    if (pos->flags & kJoyReturnY) pos->y = s.pos.y;
    if (pos->flags & kJoyReturnZ) pos->z = s.pos.z;
    if (pos->flags & kJoyReturnR) pos->r = s.pos.r;
    if (pos->flags & kJoyReturnHat) pos->hat = s.pos.hat;
    if (pos->flags & kJoyReturnButtons) {
        pos->buttons = s.pos.buttons;
        pos->buttonNumber = uint32_t(__builtin_popcount(s.pos.buttons));
    }
    return true;
}
}

extern const PlatJoystick g_hlJoystick;
const PlatJoystick g_hlJoystick = {
    .caps = hl_JoyCaps,
    .position = hl_JoyPosition,
};
