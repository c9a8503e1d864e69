// The SDL backend's sound device on SDL's disk audio driver: the callback plays the ring from
// the start, wraps at its end and advances the play position that the engine reads.
#include "platform/platform.h"
#include "platform/sound.h"

#include "paths.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {
struct Case {
    const char* name;
    PlatSoundFormat format;
};

TEST(SdlSound, TheCallbackPlaysTheRingAndAdvancesThePosition) {
    const Case cases[] = {
        {"stereo16", {22050, 2, 16, 4, 88200}},
        {"mono8", {22050, 1, 8, 1, 22050}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = test_TempDir() + "/disk.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);   // play faster than real time
        plat_Select("sdl");
        const PlatSound& snd = *plat().sound;
        if (!snd.create()) GTEST_SKIP() << "no SDL disk audio driver: " << SDL_GetError();
        ASSERT_TRUE(snd.setLevel(PlatSoundLevel::WritePrimary));
        ASSERT_TRUE(snd.readCaps());
        ASSERT_TRUE(snd.createPrimary());
        ASSERT_TRUE(snd.setPrimaryFormat(c.format));
        PlatSoundRegions r;
        ASSERT_EQ(snd.lock(PlatSoundBuffer::Primary, 100, kPlatPrimaryBytes, &r), PlatSoundAnswer::Ok);
        EXPECT_EQ(r.firstBytes, kPlatPrimaryBytes - 100);
        EXPECT_EQ(r.secondBytes, 100u);
        std::vector<uint8_t> ring(kPlatPrimaryBytes);
        for (uint32_t i = 0; i < kPlatPrimaryBytes; ++i) ring[i] = uint8_t(i * 7 + i / 256);
        std::copy(ring.begin() + 100, ring.end(), r.first);
        std::copy(ring.begin(), ring.begin() + 100, r.second);
        snd.unlock(PlatSoundBuffer::Primary, r);
        EXPECT_EQ(snd.lock(PlatSoundBuffer::Primary, 0, kPlatPrimaryBytes + 1, &r), PlatSoundAnswer::Failed);
        ASSERT_EQ(snd.play(PlatSoundBuffer::Primary), PlatSoundAnswer::Ok);
        // wait (a few seconds at most) until the position has gone round the ring once
        uint32_t last = 0, travelled = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (travelled <= kPlatPrimaryBytes && std::chrono::steady_clock::now() < until) {
            uint32_t p;
            ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &p));
            EXPECT_EQ(p % c.format.blockAlign, 0u);
            travelled += (p + kPlatPrimaryBytes - last) % kPlatPrimaryBytes;
            last = p;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        snd.release(PlatSoundBuffer::Primary);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        EXPECT_GT(travelled, kPlatPrimaryBytes);
        std::ifstream in(out, std::ios::binary);
        std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(played.size(), ring.size());
        EXPECT_TRUE(std::equal(ring.begin(), ring.end(), played.begin()));                      // from the start
        EXPECT_TRUE(std::equal(ring.begin(), ring.begin() + 64, played.begin() + ring.size()));   // then round again
    }
}

// While the engine holds a lock on the ring being heard the callback waits: the position stands
// still however long the lock lasts, and moves on once it is released.
TEST(SdlSound, ALockOnTheAudibleRingHoldsTheCallbackOff) {
    const std::string out = test_TempDir() + "/disk_lock.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    plat_Select("sdl");
    const PlatSound& snd = *plat().sound;
    if (!snd.create()) GTEST_SKIP() << "no SDL disk audio driver: " << SDL_GetError();
    ASSERT_TRUE(snd.createPrimary());
    ASSERT_TRUE(snd.setPrimaryFormat({22050, 2, 16, 4, 88200}));
    ASSERT_EQ(snd.play(PlatSoundBuffer::Primary), PlatSoundAnswer::Ok);
    auto moved = [&](uint32_t from) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        uint32_t p = from;
        while (p == from && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            snd.playPosition(PlatSoundBuffer::Primary, &p);
        }
        return p != from;
    };
    uint32_t start;
    ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &start));
    ASSERT_TRUE(moved(start));   // the callback runs

    PlatSoundRegions r;
    ASSERT_EQ(snd.lock(PlatSoundBuffer::Primary, 0, 4096, &r), PlatSoundAnswer::Ok);
    uint32_t held, later;
    ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &held));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &later));
    EXPECT_EQ(later, held);
    snd.unlock(PlatSoundBuffer::Primary, r);
    EXPECT_TRUE(moved(held));

    // a lock of a ring that is not heard holds nothing
    ASSERT_TRUE(snd.createSecondary(4096, {22050, 2, 16, 4, 88200}));
    ASSERT_EQ(snd.lock(PlatSoundBuffer::Secondary, 0, 4096, &r), PlatSoundAnswer::Ok);
    ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &held));
    EXPECT_TRUE(moved(held));
    snd.unlock(PlatSoundBuffer::Secondary, r);
    snd.release(PlatSoundBuffer::Secondary);
    snd.release(PlatSoundBuffer::Primary);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
}
