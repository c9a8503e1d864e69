// Writes the small hand-made seeds of the video fuzz targets with the test writer:
//   fuzz_make_seeds FUZZ_CORPUS_DIR
// Each seed shows one feature of the format or of a decoder; the encoder's seeds are added beside
// them with zmx encode (docs/fuzzing.md).
#include "zmx_writer.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {
// Must be set before the first call of seed, which builds its paths from it.
std::string s_root;

// Joins the option bytes a target reads first (prefix) and the data it works on (body) into one
// file. A seed of the same name is overwritten; a failed write ends the run with 1.
void seed(const std::string& target, const std::string& name, const Bytes& prefix, const Bytes& body) {
    std::filesystem::create_directories(s_root + "/" + target);
    Bytes all = prefix;
    all.insert(all.end(), body.begin(), body.end());
    std::FILE* f = std::fopen((s_root + "/" + target + "/" + name).c_str(), "wb");
    // The close counts as part of the write, since buffered bytes may reach the disk only then.
    if (!f || std::fwrite(all.data(), 1, all.size(), f) != all.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write seed %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

// A sawtooth around the 8-bit midpoint 128, within 96 to 159. With step 3 it climbs 96, 99, ... to
// 159 at i = 21, then wraps to 98, as 66 & 63 is 2.
Bytes tone(size_t n, uint8_t step) {
    Bytes s(n);
    for (size_t i = 0; i < n; ++i) s[i] = uint8_t(128 + ((i * step) & 63) - 32);
    return s;
}

// Eight blocks of 4 x 4 pixels, just enough for a 16 x 8 picture. Each repeat block follows one of
// its own kind, whose colours it can take up.
Bytes stream8() {
    return zmxw_FrameStream({zmxw_Four8(1, 2, 255, 0, 0xE4E4E4E4), zmxw_RepeatFour(0x1B1B1B1B), zmxw_Two8(3, 4, 0xF0F0),
                             zmxw_RepeatTwo(0x0F0F), zmxw_Raw8({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255, 15}, 9),
                             zmxw_Solid8(255), zmxw_RepeatSolid(), zmxw_Solid8(0)});
}

Bytes stream24() {
    std::array<Bgr, 16> raw{};
    // Sixteen different pixels, so that a misplaced one shows.
    for (int i = 0; i < 16; ++i) raw[i] = {uint8_t(i * 16), uint8_t(255 - i), uint8_t(i * 3)};
    return zmxw_FrameStream({zmxw_Two24(zmxw_Lit(10, 20, 30), zmxw_Lit(0, 0, 0), 0xA5A5), zmxw_Solid24(zmxw_Ref(0)),
                             zmxw_RepeatSolid(), zmxw_Four24(zmxw_Ref(1), zmxw_Lit(254, 1, 2), zmxw_Ref(5), zmxw_LitBytes(0x7F, 255, 255), 0x12345678),
                             zmxw_RepeatFour(0x87654321), zmxw_Raw24(raw), zmxw_Solid24(zmxw_Lit(0, 0, 1)), zmxw_Two24(zmxw_Ref(2), zmxw_Ref(3), 0x0001)});
}
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds FUZZ_CORPUS_DIR\n");
        return 2;
    }
    s_root = argv[1];
    Palette grey = zmxw_GreyPalette();
    // stream8 uses index 255 in several blocks; a colour other than grey makes them stand out.
    zmxw_SetEntry(grey, 255, 250, 10, 10);

    // decoders: width, height, then the substitute colour (8-bit) or the depth selector (24-bit)
    seed("decode8", "blocks-16x8", {16, 8, 7}, stream8());
    seed("decode8", "odd-size-18x9", {18, 9, 200}, stream8());
    Bytes cut = stream8();
    // The raw block alone holds 16 pixels, so 11 bytes end inside the stream.
    cut.resize(11);
    seed("decode8", "cut-short", {16, 8, 7}, cut);
    for (uint8_t d : {24, 16, 8, 7}) {   // depths 32, 24, 16 and 15
        // The name gives the depth: selector 24 yields 32, and 7 yields 15.
        seed("decode24", "blocks-16x8-depth" + std::to_string(8 + d % 25), {16, 8, d}, stream24());
    }
    seed("decode24", "odd-size-13x10", {13, 10, 24}, stream24());

    // whole files: sound settings, fault, fault time, then the file
    const Bytes plain = {0x11, 0, 0};
    // This file serves three seeds, which differ only in their option bytes.
    ZmxWriter v8;
    v8.header(16, 8, 4).palette(grey).audioMono(zmxw_SoundRecord(tone(400, 3))).frame8(stream8())
        .audioMono(zmxw_SoundRecord(tone(300, 5), 2)).frame8(zmxw_FrameStream({zmxw_Solid8(9), zmxw_RepeatSolid(), zmxw_Solid8(0),
                                                                              zmxw_Two8(1, 2, 3), zmxw_RepeatTwo(5), zmxw_Solid8(4), zmxw_Solid8(5), zmxw_Solid8(6)}));
    // 0x11 gives output mode 2, rate shift 1 and sample width 1; the zero after it means no fault.
    seed("zmx", "8bit-mono", plain, v8.bytes());
    ZmxWriter v24;
    v24.header(16, 8, 4, ZmxDepth::Bits24).audioStereo(zmxw_SoundRecord(tone(200, 2), 0), zmxw_SoundRecord(tone(200, 7), 0))
        .frame24(stream24()).audioStereo(zmxw_SoundRecord(tone(100, 1)), zmxw_SoundRecord(tone(100, 9))).frame24(stream24());
    seed("zmx", "24bit-stereo", {0x02, 0, 0}, v24.bytes());
    // Block counts follow the sizes: two for 8 x 4, six for 12 x 8. The last header brings no
    // palette of its own.
    ZmxWriter changes;
    changes.header(8, 4, 0).palette(grey).frame8({zmxw_Solid8(3), zmxw_RepeatSolid()}).palette(zmxw_GreyPalette())
        .header(8, 4, 8, ZmxDepth::Bits24).frame24({zmxw_Solid24(zmxw_Lit(8, 8, 8)), zmxw_RepeatSolid()})
        .header(12, 8, 2).frame8({zmxw_Solid8(1), zmxw_Solid8(2), zmxw_Solid8(3), zmxw_Solid8(4), zmxw_Solid8(5), zmxw_Solid8(6)});
    // 0x21 gives output mode 0, rate shift 2 and reversed stereo.
    seed("zmx", "size-and-depth-changes", {0x21, 0, 0}, changes.bytes());
    // Fault 3 is the lost sound buffer, striking at 2 x 4 = 8 ms.
    seed("zmx", "8bit-sound-lost", {0x01, 3, 2}, v8.bytes());
    // Fault 6 deactivates the player at 4 ms; the target's script activates it again at 54 ms.
    seed("zmx", "8bit-deactivated", {0x11, 6, 1}, v8.bytes());
    seed("zmx", "header-only", plain, ZmxWriter().header(4, 4, 4).bytes());

    // sound loader: the output rate shift setting, then a record file, WAV files of both widths and a raw sound file
    Bytes record = zmxw_SoundRecord(tone(64, 3), 0, 1);
    seed("sound", "record", {1}, record);
    auto wav = [](uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& data, bool listFirst) {
        Bytes w = {'R', 'I', 'F', 'F'};
        bytes_Append32(w, 0);
        w.insert(w.end(), {'W', 'A', 'V', 'E'});
        if (listFirst) {
            // This chunk moves "fmt " from offset 12 to 23, so the loader cannot count on a fixed
            // place.
            w.insert(w.end(), {'L', 'I', 'S', 'T'});
            bytes_Append32(w, 3);
            w.insert(w.end(), {'a', 'b', 'c'});
        }
        w.insert(w.end(), {'f', 'm', 't', ' '});
        bytes_Append32(w, 16);
        bytes_Append16(w, 1);
        bytes_Append16(w, channels);
        bytes_Append32(w, rate);
        // Bytes per second, multiplied before dividing: 22050 x 2 x 16 / 8 = 88200.
        bytes_Append32(w, rate * channels * bits / 8);
        bytes_Append16(w, uint16_t(channels * bits / 8));
        bytes_Append16(w, bits);
        w.insert(w.end(), {'d', 'a', 't', 'a'});
        bytes_Append32(w, uint32_t(data.size()));
        w.insert(w.end(), data.begin(), data.end());
        return w;
    };
    seed("sound", "wav-8bit-mono-44100", {1}, wav(1, 44100, 8, tone(96, 5), false));
    // 0x82 is 130: modulo 5 it gives rate shift 0, while its top bit sets the output width. The
    // 128 bytes make 32 stereo frames.
    seed("sound", "wav-16bit-stereo-22050", {0x82}, wav(2, 22050, 16, tone(128, 11), true));
    seed("sound", "wav-8bit-stereo-8000", {2}, wav(2, 8000, 8, tone(64, 2), false));
    Bytes raw = {67, 0, 0xFF, 0xFF};
    Bytes rawData = tone(64, 4);
    raw.insert(raw.end(), rawData.begin(), rawData.end());
    // 0x83 is 131, so rate shift 1, again with the top bit set.
    seed("sound", "raw-11025", {0x83}, raw);
    return 0;
}
