// The SDL backend's sound device on SDL's disk audio driver: the callback plays the ring from
// the start (after whatever silence SDL wrote while the device was still paused), wraps at its
// end and advances the play position that the engine reads.
#include "platform/platform.h"
#include "platform/plat_sound.h"
#include "platform/sdl/sdl_internal.h"

#include "paths.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {
// the SDL backend with its disk driver writing what it plays to this file, faster than real time
void sdl_UseDiskDriver(const std::string& out) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    plat_Select("sdl");
}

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
        sdl_UseDiskDriver(out);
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
        // SDL's audio thread runs from the moment the device opens and writes silence while it is
        // still paused, before the backend starts it: how much depends on the scheduler (none on
        // an idle machine, a buffer or more under load), so the ring is looked for after it
        const uint8_t silence = c.format.bitsPerSample == 8 ? 0x80 : 0;
        size_t start = 0;
        while (start + ring.size() < played.size() && played[start] == silence &&
               !std::equal(ring.begin(), ring.end(), played.begin() + start))
            start += c.format.blockAlign;
        std::printf("%s: %zu bytes of silence before the ring\n", c.name, start);
        ASSERT_GT(played.size(), start + ring.size());
        EXPECT_TRUE(std::all_of(played.begin(), played.begin() + start, [&](uint8_t b) { return b == silence; }));
        EXPECT_TRUE(std::equal(ring.begin(), ring.end(), played.begin() + start));   // from the start
        EXPECT_TRUE(std::equal(ring.begin(), ring.begin() + 64, played.begin() + start + ring.size()));   // then round again
    }
}

// The engine's fill never holds the callback off, however long it takes (a busy machine may put
// the main thread aside in the middle of a mix): the position moves on while the audible ring is
// locked, and what was written into the lock's regions is heard once it is unlocked.
TEST(SdlSound, ALockOnTheAudibleRingLetsTheCallbackPlayOn) {
    const std::string out = test_TempDir() + "/disk_lock.raw";
    sdl_UseDiskDriver(out);
    const PlatSound& snd = *plat().sound;
    if (!snd.create()) GTEST_SKIP() << "no SDL disk audio driver: " << SDL_GetError();
    ASSERT_TRUE(snd.createPrimary());
    ASSERT_TRUE(snd.setPrimaryFormat({22050, 2, 16, 4, 88200}));
    ASSERT_EQ(snd.play(PlatSoundBuffer::Primary), PlatSoundAnswer::Ok);
    auto position = [&] {
        uint32_t p = 0;
        EXPECT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &p));
        return p;
    };
    // waits (10 s at most) until the position has gone round the ring more than `rounds` times
    auto travel = [&](uint32_t rounds) {
        uint32_t last = position(), travelled = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (travelled <= rounds * kPlatPrimaryBytes && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const uint32_t p = position();
            travelled += (p + kPlatPrimaryBytes - last) % kPlatPrimaryBytes;
            last = p;
        }
        return travelled > rounds * kPlatPrimaryBytes;
    };
    ASSERT_TRUE(travel(0));   // the callback runs

    // a fill that wraps at the ring's end, and a pattern that silence never shows
    PlatSoundRegions r;
    const uint32_t at = kPlatPrimaryBytes - 1024, bytes = 4096;
    ASSERT_EQ(snd.lock(PlatSoundBuffer::Primary, at, bytes, &r), PlatSoundAnswer::Ok);
    ASSERT_NE(r.second, nullptr);
    std::vector<uint8_t> pattern(bytes);
    for (uint32_t i = 0; i < bytes; ++i) pattern[i] = uint8_t(1 + i % 251);
    std::copy(pattern.begin(), pattern.begin() + r.firstBytes, r.first);
    std::copy(pattern.begin() + r.firstBytes, pattern.end(), r.second);
    EXPECT_TRUE(travel(1));   // the ring goes round while it is locked
    snd.unlock(PlatSoundBuffer::Primary, r);
    EXPECT_TRUE(travel(1));
    snd.release(PlatSoundBuffer::Primary);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    std::ifstream in(out, std::ios::binary);
    std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::search(played.begin(), played.end(), pattern.begin(), pattern.end()), played.end())
        << "what was written into the lock was not played whole";
}

// The sound stopped and started again around a display set-up (rings released and made anew, as
// the engine does at W, F and Esc) keeps the SDL device open: it is paused, then heard again, and
// the disk driver's file (which an opening starts afresh) goes on growing. Only another format
// opens the device again.
TEST(SdlSound, StoppingAndStartingAgainKeepsTheDeviceOpen) {
    const std::string out = test_TempDir() + "/disk_kept.raw";
    sdl_UseDiskDriver(out);
    const PlatSound& snd = *plat().sound;
    if (!snd.create()) GTEST_SKIP() << "no SDL disk audio driver: " << SDL_GetError();
    const PlatSoundFormat stereo16 = {22050, 2, 16, 4, 88200};
    auto fileSize = [&] {
        std::ifstream in(out, std::ios::binary | std::ios::ate);
        return in ? uint64_t(in.tellg()) : 0;
    };
    auto grows = [&](uint64_t from) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fileSize() <= from && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return fileSize() > from;
    };
    const uint32_t before = sdl_SoundDeviceOpenings();
    uint64_t last = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(snd.createPrimary());
        ASSERT_TRUE(snd.setPrimaryFormat(stereo16));
        ASSERT_EQ(snd.play(PlatSoundBuffer::Primary), PlatSoundAnswer::Ok);
        // an opening would have started the file afresh
        uint64_t size = fileSize();
        EXPECT_GE(size, last) << "the device was opened again";
        ASSERT_TRUE(grows(size)) << "the device plays";
        snd.stop(PlatSoundBuffer::Primary);
        snd.release(PlatSoundBuffer::Primary);
        EXPECT_EQ(sdl_SoundDeviceOpenings(), before + 1);
        last = fileSize();
    }
    ASSERT_TRUE(snd.createSecondary(4096, {11025, 1, 8, 1, 11025}));
    ASSERT_EQ(snd.play(PlatSoundBuffer::Secondary), PlatSoundAnswer::Ok);
    EXPECT_EQ(sdl_SoundDeviceOpenings(), before + 2);
    snd.release(PlatSoundBuffer::Secondary);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Last of the tests here, since it holds the device for the end of the process, which a test
// run after it in the same process would find paused and locked.
// Playing a ring does not wait for a new device to start: the device says when it has (its
// callback has run a few times, playing silence and leaving the ring where it is), and says so
// too while no device or no ring plays. Held for the
// end of the process, the device is paused and its callback locked out for good, so the play
// position never moves again (nothing that the end frees is touched), without closing the device.
TEST(SdlSound, ANewDeviceSaysWhenItHasStartedAndIsHeldStillForTheEnd) {
    const std::string out = test_TempDir() + "/disk_start.raw";
    sdl_UseDiskDriver(out);
    const PlatSound& snd = *plat().sound;
    if (!snd.create()) GTEST_SKIP() << "no SDL disk audio driver: " << SDL_GetError();
    ASSERT_NE(snd.started, nullptr);
    EXPECT_TRUE(snd.started());   // nothing plays
    ASSERT_TRUE(snd.createPrimary());
    ASSERT_TRUE(snd.setPrimaryFormat({22050, 2, 16, 4, 88200}));
    ASSERT_EQ(snd.play(PlatSoundBuffer::Primary), PlatSoundAnswer::Ok);
    // until it has started the device plays silence and the ring waits at its start (the
    // position is read first: a callback that moves it has counted itself before)
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (bool started = false; !started && std::chrono::steady_clock::now() < until;) {
        uint32_t at;
        ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &at));
        started = snd.started();
        if (!started) {
            EXPECT_EQ(at, 0u);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(snd.started());
    uint32_t from, p = 0;
    ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &from));
    for (p = from; p == from && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        snd.playPosition(PlatSoundBuffer::Primary, &p);
    }
    ASSERT_NE(p, from) << "the device plays";

    sdl_HoldSoundForEnd();
    sdl_HoldSoundForEnd();   // once is enough; again does nothing
    uint32_t held, later;
    ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &held));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(snd.playPosition(PlatSoundBuffer::Primary, &later));
    EXPECT_EQ(later, held);
    // the device stays open until the process ends: closing it now would wait for a callback
    // that can no longer run
}
}
