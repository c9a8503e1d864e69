// The video's sound ring: payloads stored in pinned slots, queued on channels 0 and 1 at the
// next frame, dropped at seven waiting, silenced by headers and closing.
#include "engine_reset.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "memory/memory.h"
#include "platform/platform.h"
#include "setup/settings.h"
#include "sys/system.h"
#include "video/audio_ring.h"
#include "video/zmx_format.h"
#include "zmx_writer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
Bytes Joined(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

struct AudioRingTest : testing::Test {
    MemPtr buffer = nullptr;   // stands in for the reader's read buffer, above the slots

    void SetUp() override {
        ASSERT_TRUE(test_ResetEngine({.arena = true}));
        audio_ResetMixer();
        audio_StopAll();
        audio_SetOutputLevel(2);
        anim_AllocAudio();
        mem_AllocChunk(&buffer, 0, 4, 0, MEM_MUSTSUCCEED);
        anim_ResetAudio();   // every file starts with a header
    }
    void TearDown() override { mem_ResetForTest(); }

    // the chunk as the reader holds it: envelope, then the payload
    void store(uint32_t token, const Bytes& payload) {
        mem_Resize(&buffer, uint32_t(8 + payload.size()));
        uint8_t* b = static_cast<uint8_t*>(buffer);
        std::memset(b, 0, 8);
        std::memcpy(b + 8, payload.data(), payload.size());
        anim_StoreAudio(token, &buffer, 8, uint32_t(payload.size()));
    }
    const uint8_t* slot(uint32_t n) { return static_cast<const uint8_t*>(*anim_AudioSlot(n)); }
};

TEST_F(AudioRingTest, PayloadsBeforeAFrameAreQueuedOldestFirst) {
    Bytes first = zmxw_SoundRecord({0, 1, 2, 3});
    Bytes second = zmxw_SoundRecord({0, 9, 9});
    store(kTokenMono, first);
    store(kTokenMono, second);
    EXPECT_EQ(anim_PendingAudio(), 2u);
    EXPECT_EQ(audio_ChannelState(0).record, audio_SilentRecord());   // nothing before the feed

    anim_FeedAudio();
    EXPECT_EQ(anim_PendingAudio(), 0u);
    AudioChannelState s = audio_ChannelState(0);
    EXPECT_EQ(s.record, slot(0));
    EXPECT_EQ(s.pan, 0);
    EXPECT_EQ(s.volume, 255);
    EXPECT_EQ(s.pitch, 0x10000u);
    EXPECT_EQ(audio_QueueCount(0), 1u);
    EXPECT_EQ(std::memcmp(slot(0), first.data(), first.size()), 0);
    EXPECT_EQ(std::memcmp(slot(1), second.data(), second.size()), 0);

    int16_t out[2 * 4];
    audio_Mix(out, sizeof out);   // three frames of the first, then the second
    EXPECT_EQ(audio_ChannelState(0).record, slot(1));
}

TEST_F(AudioRingTest, StoreReadsTheBufferAfterTheSlotResizeMovedIt) {
    Bytes record = zmxw_SoundRecord({0, 10, 20, 30, 40, 50, 60, 70});
    void* before = buffer;
    store(kTokenMono, record);
    EXPECT_NE(buffer, before);   // the grown slot pushed the buffer up
    EXPECT_EQ(std::memcmp(slot(0), record.data(), record.size()), 0);
}

TEST_F(AudioRingTest, TwoChannelPayloadsGoLeftOnZeroAndRightOnOne) {
    Bytes left = zmxw_SoundRecord({0, 1, 2});
    Bytes right = zmxw_SoundRecord({0, 5, 6, 7});
    store(kTokenStereo, Joined(left, right));
    store(kTokenStereo, Joined(left, right));
    anim_FeedAudio();
    AudioChannelState l = audio_ChannelState(0), r = audio_ChannelState(1);
    EXPECT_EQ(l.record, slot(0));
    EXPECT_EQ(r.record, slot(0) + left.size());
    EXPECT_EQ(l.pan, 64);
    EXPECT_EQ(l.rightGain, 0);
    EXPECT_EQ(r.pan, 192);
    EXPECT_EQ(r.leftGain, 0);
    EXPECT_EQ(audio_QueueCount(0), 1u);
    EXPECT_EQ(audio_QueueCount(1), 1u);
}

TEST_F(AudioRingTest, FeedDropsEverythingPendingOnceSevenWait) {
    Bytes record = zmxw_SoundRecord({0, 1, 2, 3});
    for (int i = 0; i < 8; ++i) store(kTokenMono, record);
    anim_FeedAudio();   // one plays, seven wait
    EXPECT_EQ(audio_QueueCount(0), 7u);

    store(kTokenMono, record);
    store(kTokenMono, record);
    anim_FeedAudio();
    EXPECT_EQ(audio_QueueCount(0), 7u);
    EXPECT_EQ(anim_PendingAudio(), 0u);

    // the count is tested again before every payload
    audio_PlayNow(0, audio_SilentRecord(), kSilentPitch, 0, 0);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(audio_Queue(0, record.data(), 0, 0, 255));
    EXPECT_EQ(audio_QueueCount(0), 4u);
    for (int i = 0; i < 4; ++i) store(kTokenMono, record);
    anim_FeedAudio();
    EXPECT_EQ(audio_QueueCount(0), 7u);
}

TEST_F(AudioRingTest, NinthPayloadBeforeAFeedIsDropped) {
    for (uint8_t i = 0; i < 9; ++i) store(kTokenMono, zmxw_SoundRecord({0, i, i}));
    EXPECT_EQ(anim_PendingAudio(), 8u);
    EXPECT_EQ(slot(0)[17], 0);   // the first payload keeps its slot
    anim_FeedAudio();
    EXPECT_EQ(audio_ChannelState(0).record, slot(0));
    EXPECT_EQ(audio_QueueCount(0), 7u);
}

// a slot is reused while its record still plays or waits when the sound runs far behind the
// pictures: the mixer must go on reading inside the slot, and a waiting record must find a whole
// record where it starts
TEST_F(AudioRingTest, ASlotReusedWhileItsRecordPlaysOrWaitsIsNeverReadPast) {
    Bytes longRecord = zmxw_SoundRecord(Bytes(400, 130));
    for (int i = 0; i < 8; ++i) store(kTokenMono, longRecord);
    anim_FeedAudio();   // slot 0 plays, slots 1 to 7 wait
    ASSERT_EQ(audio_ChannelState(0).record, slot(0));

    // slot 0: a short payload whose record claims more than the payload holds
    Bytes lying = zmxw_SoundRecord({0, 1, 2, 3});
    lying[4] = 100;
    store(kTokenMono, lying);
    EXPECT_EQ(anim_PendingAudio(), 1u);
    EXPECT_EQ(mem_GetSize(anim_AudioSlot(0)), longRecord.size());   // the playing record's end stays inside
    EXPECT_EQ(std::memcmp(slot(0), lying.data(), lying.size()), 0);

    // slot 1: its waiting record would start from bytes that are no record: dropped
    store(kTokenMono, Bytes{9, 9, 9, 9, 9});
    EXPECT_EQ(anim_PendingAudio(), 1u);
    EXPECT_EQ(std::memcmp(slot(1), longRecord.data(), longRecord.size()), 0);
    // a whole record there is taken, and the waiting one plays it; the slot keeps its size
    Bytes shortRecord = zmxw_SoundRecord({0, 5, 6});
    store(kTokenMono, shortRecord);
    EXPECT_EQ(anim_PendingAudio(), 2u);
    EXPECT_EQ(mem_GetSize(anim_AudioSlot(1)), longRecord.size());
    EXPECT_EQ(std::memcmp(slot(1), shortRecord.data(), shortRecord.size()), 0);

    int16_t out[2 * 401];
    audio_Mix(out, sizeof out);   // the first record to its old end, then the short one from slot 1
    EXPECT_EQ(audio_ChannelState(0).record, slot(1));
    EXPECT_EQ(audio_RecordLength(audio_ChannelState(0).record), 3u);

    // the feed measures a payload by what was stored, not by its slot's size
    audio_PlayNow(0, audio_SilentRecord(), kSilentPitch, 0, 0);
    anim_FeedAudio();
    EXPECT_EQ(audio_ChannelState(0).record, slot(1));
    EXPECT_EQ(audio_QueueCount(0), 0u);
}

TEST_F(AudioRingTest, PayloadsThatDoNotHoldTheirRecordsAreSkipped) {
    Bytes good = zmxw_SoundRecord({0, 1, 2});
    Bytes longer = zmxw_SoundRecord({0, 1, 2});
    longer[4] = 200;                               // states more data than the payload holds
    Bytes cutHeader(good.begin(), good.begin() + 10);
    Bytes oneByte = zmxw_SoundRecord({7});           // cannot be played
    store(kTokenMono, longer);
    store(kTokenMono, cutHeader);
    store(kTokenMono, oneByte);
    store(kTokenMono, good);
    anim_FeedAudio();
    EXPECT_EQ(audio_ChannelState(0).record, slot(3));
    EXPECT_EQ(audio_QueueCount(0), 0u);

    // a two-channel payload without its second record, and a one-channel payload read as
    // two-channel because a two-channel one came after it
    store(kTokenStereo, good);
    store(kTokenMono, good);
    store(kTokenStereo, Joined(good, good));
    anim_FeedAudio();
    EXPECT_EQ(audio_QueueCount(0), 1u);
    EXPECT_EQ(audio_ChannelState(1).record, slot(6) + good.size());
}

TEST_F(AudioRingTest, TaglessRecordIsFatal) {
    Bytes bad = zmxw_SoundRecord({0, 1, 2});
    bad[0] = 'X';
    store(kTokenMono, bad);
    EXPECT_EXIT(anim_FeedAudio(), testing::ExitedWithCode(1), "AUDIOMGR: Invalid Sound Pointer");
}

TEST_F(AudioRingTest, HeaderSilencesBothChannelsAndUnpinsTheSlots) {
    Bytes small = zmxw_SoundRecord({0, 1, 2});
    Bytes big = zmxw_SoundRecord(Bytes(64, 3));
    for (int i = 0; i < 8; ++i) store(kTokenStereo, Joined(small, small));
    anim_FeedAudio();
    ASSERT_EQ(audio_QueueCount(0), 7u);

    // pinned: slot 0 cannot grow while slot 1 above it is pinned too
    EXPECT_EXIT(store(kTokenMono, big), testing::ExitedWithCode(1), "MEMMGR: Unmovable Chunk blocking resize");

    anim_ResetAudio();
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(audio_ChannelState(ch).record, audio_SilentRecord());
        EXPECT_EQ(audio_ChannelState(ch).volume, 0);
        EXPECT_EQ(audio_QueueCount(ch), 0u);
    }
    EXPECT_EQ(anim_PendingAudio(), 0u);
    store(kTokenMono, big);   // back to slot 0, which may grow now
    EXPECT_EQ(std::memcmp(slot(0), big.data(), big.size()), 0);
    EXPECT_EQ(anim_PendingAudio(), 1u);

    // the same length again fits in place while the slot after it stays pinned
    anim_FeedAudio();
    for (int i = 0; i < 7; ++i) store(kTokenMono, small);
    Bytes other = big;
    other[20] = 99;
    store(kTokenMono, other);
    EXPECT_EQ(std::memcmp(slot(0), other.data(), other.size()), 0);
}

TEST_F(AudioRingTest, FreeSilencesTheChannelsAndReleasesEverySlot) {
    Bytes record = zmxw_SoundRecord({0, 1, 2});
    store(kTokenMono, record);
    anim_FeedAudio();
    anim_FreeAudio();
    EXPECT_EQ(audio_ChannelState(0).record, audio_SilentRecord());
    for (uint32_t i = 0; i < kAudioSlots; ++i) EXPECT_EQ(*anim_AudioSlot(i), nullptr);
}
}  // namespace
