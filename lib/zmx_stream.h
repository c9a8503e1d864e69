// A ZMX stream: one file read by an instance of the engine's chunk reader of its own, with its own
// memory, audio ring and mixer, its frames in a frame buffer of its own exactly as `zmx export`
// decodes them and its sound mixed after each frame exactly as `zmx export --wav` mixes it.
// It walks the file's chunk envelopes for its facts, keeps the whole state every so many frames
// within a memory budget, and seeks exactly by decoding forward from the nearest kept state.
// Every fault comes back as a value; nothing ends the program. What libzmx's contexts, the zmx
// tool's commands and the GStreamer plugin read files with.
#pragma once

#include "zmx_sources.h"

#include "audio/mix.h"
#include "video/block_memory.h"
#include "video/chunks.h"
#include "video/reader.h"

#include <cstdint>
#include <memory>
#include <vector>

enum class StreamSound {
    Mix,     // payloads kept, fed after each frame and mixed up to its end
    Store,   // payloads kept in the ring but never fed (the decoders measured with their reader)
    Skip,    // audio chunks passed over: no sound at all
};

struct StreamOptions {
    DecodeForm form24{.depth = 32};   // the form of 24-bit sections; below 15, such a section stops the stream
    StreamSound sound = StreamSound::Mix;
    uint32_t rateShift = 1;           // the mixer's output rate, 44100 >> rateShift
    bool stereo16 = true;             // 16-bit stereo, else 8-bit mono
    uint64_t seekMemory = 32ull << 20;   // bytes of kept states at most; 0 keeps none
    int (*interrupt)(void* user) = nullptr;   // nonzero stops long work (facts, sound, seeks), to be resumed
    void* interruptUser = nullptr;
};

enum class StreamStatus {
    Ok,
    End,           // no frame left; a seek past the end
    NeedMoreData,  // a pushed stream: more bytes, or the end, first
    Malformed,     // the reader refused the file: fault() says what and where
    OpenFailed,    // openError() says why
    ReadFailed,    // the source failed
    NoForm,        // a 24-bit section that the options give no form for
    Unsupported,   // seeking a stream that cannot seek; pushing into one that reads
    Interrupted,   // the interrupt asked to stop; calling again goes on
};

struct StreamFrame {
    uint64_t number = 0;
    uint64_t start = 0;         // 1/120 s: the intervals of the frames before it added up
    uint32_t interval = 0;      // of the header in force
    uint32_t width = 0, height = 0;
    uint32_t depth = 0;         // 8 or 24: its section's
    bool newPicture = false;    // the first frame, the first of a new size or depth, the first after a seek
    const uint8_t* pixels = nullptr;   // the frame buffer as the decoder left it
    uint32_t size = 0;          // its bytes
    const uint8_t* palette = nullptr;  // the image palette in force (768 bytes)
    uint64_t soundFrames = 0;   // output frames of sound due after it
    // true colour of 4 bytes a pixel whose fourth bytes are all 0: no 8-bit frame has been decoded
    // into the section's frame buffer (it fills its first quarter with palette indexes)
    bool cleanFourthBytes = true;
};

class ZmxStream {
public:
    explicit ZmxStream(const StreamOptions& options = {});
    ~ZmxStream();
    ZmxStream(const ZmxStream&) = delete;
    ZmxStream& operator=(const ZmxStream&) = delete;

    StreamStatus openFile(const char* path);
    StreamStatus openMemory(const uint8_t* data, size_t size);
    StreamStatus openIo(const IoCallbacks& io);
    StreamStatus openPush();
    StreamStatus send(const uint8_t* data, size_t size);
    StreamStatus sendEnd();

    // the facts of the whole file (walked once, on the first call, where the source can seek; else
    // as far as the stream has read). Malformed: the walk stopped at a fault (fault() names it)
    StreamStatus facts(ChunkFacts& facts);
    // the next frame; the sound of the frame before it, not read, is mixed unheard first
    StreamStatus next(StreamFrame& frame);
    // up to maxFrames output frames of the last frame's sound into out; *got is 0 once it is all out
    StreamStatus readSound(uint8_t* out, uint64_t maxFrames, uint64_t* got);
    // the last frame's sound fed and mixed to its end, unheard
    StreamStatus finishSound();
    // the last frame's payloads fed, its sound not mixed at all: the mixer stops following the clock
    StreamStatus dropSound();
    // output frames of the last frame's sound not mixed yet
    uint64_t soundLeft() const { return due_; }
    // the next frame given will be frame number (its start in *start); End when there is none
    StreamStatus seekFrame(uint64_t number, uint64_t* start = nullptr);
    // the frame that shows at ns nanoseconds from the start (*number, *start)
    StreamStatus seekTime(uint64_t ns, uint64_t* number = nullptr, uint64_t* start = nullptr);

    // the fault of the last Malformed or ReadFailed
    const AnimFault& fault() const { return fault_; }
    int openError() const { return openError_; }
    bool seekable() const { return source_ && source_->seekable(); }
    // the file's size: 0 while it is not known (a stream not ended)
    uint64_t fileSize() const;
    uint64_t bytesPerSoundFrame() const { return audio_BlockSize(mixer_); }
    uint64_t framesDecoded() const { return frames_; }
    const AnimReader& reader() const { return reader_; }
    // the bytes the kept states hold
    uint64_t keptBytes() const { return keptBytes_; }

private:
    struct Kept;
    friend struct Kept;
    struct IndexPoint {
        uint64_t number, start, offset;
        uint32_t interval;
    };

    // a reader at its start over this stream's memory, source, mixer, picture and palette
    void freshReader();
    StreamStatus attach(std::unique_ptr<StreamSource> source);
    StreamStatus begin();
    StreamStatus fail(StreamStatus status);
    StreamStatus failWith(const AnimFault& fault);
    bool setUpFrame();
    bool interrupted();
    StreamStatus feed();
    StreamStatus ensureBytes(uint64_t count);
    StreamStatus ensureNextChunk();
    StreamStatus walkFacts();
    void keepState();
    void restoreState(const Kept& kept);
    StreamStatus restart();
    StreamStatus frameAt(uint64_t ns, uint64_t* number, uint64_t* start);
    static void noteFrame(void* user, uint64_t number, uint64_t start, uint32_t interval, uint64_t offset);

    StreamOptions options_;
    std::unique_ptr<StreamSource> source_;
    PushSource* push_ = nullptr;       // the source, when bytes are pushed (or pulled from callbacks that cannot seek)
    IoSource* pullFrom_ = nullptr;     // callbacks read once, into push_
    std::unique_ptr<IoSource> pulled_;

    BlockMemory memory_;
    AudioMixer mixer_;
    AnimPicture picture_{};
    uint8_t palette_[768] = {};
    AnimReader reader_;
    std::vector<uint8_t> frame_;

    StreamStatus sticky_ = StreamStatus::Ok;   // a failure every call gives again, until a seek
    AnimFault fault_;
    int openError_ = 0;
    bool started_ = false;
    bool newPicture_ = true;
    bool indexesInTrueColour_ = false;   // an 8-bit frame went into the true-colour frame buffer
    uint64_t frames_ = 0;       // frames decoded
    uint64_t clock_ = 0;        // their intervals added up
    uint64_t mixed_ = 0;        // output frames of sound mixed
    uint64_t due_ = 0;          // of the last frame's sound, not mixed yet
    bool fed_ = true;           // the last frame's payloads are queued

    std::unique_ptr<ChunkScan> scan_;
    bool walked_ = false;
    std::vector<IndexPoint> points_;
    uint64_t pointEvery_ = 1;

    std::vector<Kept> kept_;
    uint64_t keepEvery_ = 0;
    uint64_t keptBytes_ = 0;
};
