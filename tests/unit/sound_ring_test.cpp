// The ring model both sound backends share: which ring is heard, what fits a lock and where
// a lock splits at the ring's end.
#include "platform/sound_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Checks the ring helpers on plain values, with no sound device: the choice of the heard ring, the
// fit and split of a lock, and the silence byte. FakeRing holds just the two flags that choice
// depends on.
struct FakeRing {
    bool exists, playing;
};

struct AudibleCase {
    const char* name;
    FakeRing primary, secondary;
    int heard;   // 0 none, 1 primary, 2 secondary
};

TEST(SoundRing, APlayingSecondaryIsHeardOverAPlayingPrimary) {
    const AudibleCase cases[] = {
        {"nothing_plays", {true, false}, {true, false}, 0},
        {"primary_alone", {true, true}, {false, false}, 1},
        {"secondary_over_primary", {true, true}, {true, true}, 2},
        {"stopped_secondary", {true, true}, {true, false}, 1},
        {"released_ring_that_still_says_playing", {false, true}, {false, true}, 0},
    };
    // Taken by value because the result is a pointer to one of the two rings passed in, compared
    // by address.
    for (AudibleCase c : cases) {
        SCOPED_TRACE(c.name);
        FakeRing* heard = soundRing_Audible(c.primary, c.secondary);
        EXPECT_EQ(heard, c.heard == 0 ? nullptr : c.heard == 1 ? &c.primary : &c.secondary);
    }
}

struct LockCase {
    const char* name;
    uint32_t offset, bytes;
    bool fits;
    uint32_t firstBytes, secondBytes;
};

// A lock of 30 at offset 90 in a ring of 100 gets 10 bytes up to the end and 20 from the start.
// Offset 100 is already outside, even for one byte.
TEST(SoundRing, ALockWrapsOnceAtTheRingsEnd) {
    constexpr uint32_t kSize = 100;
    const LockCase cases[] = {
        {"inside", 10, 20, true, 20, 0},
        {"up_to_the_end", 80, 20, true, 20, 0},
        {"across_the_end", 90, 30, true, 10, 20},
        {"whole_ring_from_the_middle", 50, 100, true, 50, 50},
        {"nothing", 0, 0, true, 0, 0},
        {"offset_at_the_end", 100, 1, false, 0, 0},
        {"more_than_the_ring", 0, 101, false, 0, 0},
    };
    std::vector<uint8_t> ring(kSize);
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(soundRing_LockFits(kSize, c.offset, c.bytes), c.fits);
        // Regions are asked for only when the lock fits.
        if (!c.fits) continue;
        PlatSoundRegions r = soundRing_Regions(ring.data(), kSize, c.offset, c.bytes);
        EXPECT_EQ(r.first, ring.data() + c.offset);
        EXPECT_EQ(r.firstBytes, c.firstBytes);
        // Without a wrap the second region is null, not an empty piece at the ring's start.
        EXPECT_EQ(r.second, c.secondBytes ? ring.data() : nullptr);
        EXPECT_EQ(r.secondBytes, c.secondBytes);
    }
}

// Eight-bit samples are unsigned, so their rest level is 0x80; sixteen-bit ones are signed and
// rest at 0.
TEST(SoundRing, SilenceIsTheMiddleOfEightBitAndZeroOfSixteenBit) {
    EXPECT_EQ(soundRing_Silence({22050, 1, 8, 1, 22050}), 0x80);
    EXPECT_EQ(soundRing_Silence({22050, 2, 16, 4, 88200}), 0);
}
}  // namespace
