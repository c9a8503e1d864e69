// Two different files decoded at once in two threads, each by contexts of its own, give exactly
// what each gives alone: every frame's pixels and the sound, read straight through and after a
// seek. It links libzmx alone (no engine, no test support), so that a ThreadSanitizer build of it
// is small: scripts/test runs it so as well.
#include "zmx/zmx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr int kRounds = 20;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Mix(uint64_t& h, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
}

// a digest of the frames and the sound from where the context stands to the end
uint64_t DecodeRest(zmx_context* ctx, uint32_t* frames) {
    uint64_t h = 14695981039346656037ull;
    zmx_frame f;
    std::vector<int16_t> sound(2 * 512);
    while (zmx_next_frame(ctx, ZMX_PIXELS_BGRX, &f) == ZMX_OK) {
        ++*frames;
        Mix(h, &f.number, sizeof f.number);
        Mix(h, f.pixels, f.stride * f.height);
        for (size_t got = 0; zmx_read_sound(ctx, sound.data(), 512, &got) == ZMX_OK && got != 0;)
            Mix(h, sound.data(), 4 * got);
    }
    return h;
}

struct Result {
    uint64_t whole = 0, afterSeek = 0;
    uint32_t frames = 0;
    bool operator==(const Result&) const = default;
};

Result Decode(const std::vector<uint8_t>& file) {
    Result r;
    zmx_context* ctx = nullptr;
    if (zmx_open_memory(&ctx, file.data(), file.size(), nullptr) != ZMX_OK) return r;
    r.whole = DecodeRest(ctx, &r.frames);
    uint32_t rest = 0;
    if (zmx_seek_frame(ctx, r.frames / 2, nullptr) == ZMX_OK) r.afterSeek = DecodeRest(ctx, &rest);
    zmx_close(ctx);
    return r;
}

TEST(LibzmxThreadsTest, TwoFilesDecodedAtOnceGiveWhatEachGivesAlone) {
    const std::vector<uint8_t> a = ReadFile(ZMX_TEST_DATA_DIR "/samples/sample04.zmx");
    const std::vector<uint8_t> b = ReadFile(ZMX_TEST_DATA_DIR "/samples/sample08.zmx");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const Result aloneA = Decode(a), aloneB = Decode(b);
    ASSERT_GT(aloneA.frames, 10u);
    ASSERT_GT(aloneB.frames, 10u);
    ASSERT_NE(aloneA.whole, aloneB.whole);
    std::vector<Result> gotA(kRounds), gotB(kRounds);
    std::thread ta([&] {
        for (Result& r : gotA) r = Decode(a);
    });
    std::thread tb([&] {
        for (Result& r : gotB) r = Decode(b);
    });
    ta.join();
    tb.join();
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(gotA[i], aloneA) << "round " << i;
        EXPECT_EQ(gotB[i], aloneB) << "round " << i;
    }
}
}  // namespace
