// A ZMX stream over an instance of the engine's reader, mixer and audio ring of its own.
#include "zmx_stream.h"

#include "format/bytes.h"
#include "memory/memory.h"
#include "video/zmx_format.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kBaseRate = 44100;
constexpr uint8_t kStartLevel = 2;            // the level the sound device sets at start-up
constexpr uint32_t kFirstRead = 4096;         // what the reader reads when it opens a file
constexpr uint64_t kSoundPiece = 1u << 20;    // output frames passed over between two looks at the interrupt
constexpr uint64_t kScanStep = 4096;          // chunks walked between two looks at the interrupt
constexpr uint64_t kMostPoints = 4096;        // frames the time index keeps at most
constexpr uint64_t kStateExtra = 4096;        // what a kept state holds besides its pictures and mixer, roughly
constexpr uint64_t kNanosecond = 1000000000;
constexpr uint64_t kUnknownSize = UINT64_MAX; // the file size a pushed stream has until it ends

bool stream_TrueColourForm(const DecodeForm& form) { return form.depth >= 15; }

uint32_t stream_BytesPerPixel(uint32_t depth) { return depth == 15 ? 2 : depth / 8; }

// the time of a start in 1/120 s, in nanoseconds rounded down
uint64_t stream_UnitsToNs(uint64_t units) {
    return uint64_t((unsigned __int128)units * kNanosecond / kPlaybackRate);
}
}  // namespace

// everything that carries from one frame to the next, between two frames whose sound is all mixed
struct ZmxStream::Kept {
    uint64_t frames = 0, clock = 0, mixed = 0;
    bool indexesInTrueColour = false;
    AnimReader reader;
    uint32_t buffered = 0;
    AnimPicture picture{};
    uint8_t palette[768] = {};
    std::vector<uint8_t> frame;
    BlockMemory::Layout layout;
    std::vector<uint8_t> slots;
    AudioMixer mixer;

    uint64_t bytes() const { return sizeof(Kept) + frame.size() + slots.size(); }
};

ZmxStream::ZmxStream(const StreamOptions& options) : options_(options) { freshReader(); }

ZmxStream::~ZmxStream() = default;

void ZmxStream::freshReader() {
    reader_ = AnimReader{};
    reader_.memory = &memory_;
    reader_.source = source_.get();
    reader_.mixer = &mixer_;
    reader_.picture = &picture_;
    reader_.palette = palette_;
    reader_.skipAudio = options_.sound == StreamSound::Skip;
    reader_.form = options_.form24;
}

StreamStatus ZmxStream::fail(StreamStatus status) {
    sticky_ = status;
    return status;
}

StreamStatus ZmxStream::failWith(const AnimFault& fault) {
    fault_ = fault;
    return fail(fault.kind == AnimFaultKind::ReadFailed ? StreamStatus::ReadFailed : StreamStatus::Malformed);
}

bool ZmxStream::interrupted() { return options_.interrupt && options_.interrupt(options_.interruptUser) != 0; }

StreamStatus ZmxStream::attach(std::unique_ptr<StreamSource> source) {
    source_ = std::move(source);
    reader_.source = source_.get();
    if (!reader_Allocate(reader_)) return failWith(reader_.fault);
    if (push_ != nullptr) return StreamStatus::Ok;   // the start waits for the first bytes
    return begin();
}

StreamStatus ZmxStream::openFile(const char* path) {
    auto file = std::make_unique<FileSource>();
    openError_ = file->open(path);
    if (openError_ != 0) return fail(StreamStatus::OpenFailed);
    return attach(std::move(file));
}

StreamStatus ZmxStream::openMemory(const uint8_t* data, size_t size) {
    return attach(std::make_unique<MemorySource>(data, size));
}

StreamStatus ZmxStream::openIo(const IoCallbacks& io) {
    auto callbacks = std::make_unique<IoSource>(io);
    if (callbacks->seekable()) return attach(std::move(callbacks));
    // callbacks that cannot seek are read once, as bytes pushed by the stream itself
    pulled_ = std::move(callbacks);
    pullFrom_ = pulled_.get();
    auto pushed = std::make_unique<PushSource>();
    push_ = pushed.get();
    return attach(std::move(pushed));
}

StreamStatus ZmxStream::openPush() {
    auto pushed = std::make_unique<PushSource>();
    push_ = pushed.get();
    return attach(std::move(pushed));
}

uint64_t ZmxStream::fileSize() const {
    if (push_ != nullptr) return push_->ended ? push_->pushed() : 0;
    return source_ ? source_->size : 0;
}

StreamStatus ZmxStream::send(const uint8_t* data, size_t size) {
    if (push_ == nullptr || pullFrom_ != nullptr || push_->ended) return StreamStatus::Unsupported;
    push_->push(data, size);
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::sendEnd() {
    if (push_ == nullptr || pullFrom_ != nullptr) return StreamStatus::Unsupported;
    push_->end();
    return StreamStatus::Ok;
}

// ---- reading -----------------------------------------------------------------------------------

// at least count bytes waiting in a pushed stream (or its end); pulled from callbacks read once
StreamStatus ZmxStream::ensureBytes(uint64_t count) {
    if (push_ == nullptr) return StreamStatus::Ok;
    while (push_->available() < count && !push_->ended && pullFrom_ != nullptr) {
        uint8_t piece[65536];
        uint32_t want = uint32_t(std::min<uint64_t>(sizeof piece, count - push_->available()));
        uint32_t got = pullFrom_->readOn(piece, std::max<uint32_t>(want, 1));
        if (pullFrom_->failed) {
            AnimFault f;
            f.kind = AnimFaultKind::ReadFailed;
            f.offset = push_->pushed();
            return failWith(f);
        }
        if (got == 0) push_->end();
        push_->push(piece, got);
    }
    // once the end is known the reader judges the chunks against it
    if (push_->ended) reader_.fileSize = push_->pushed();
    if (push_->available() >= count || push_->ended) return StreamStatus::Ok;
    return StreamStatus::NeedMoreData;
}

// a pushed stream holds the next chunk and the envelope after it, or has ended; a chunk the reader
// refuses by its envelope is refused before its bytes are waited for
StreamStatus ZmxStream::ensureNextChunk() {
    if (push_ == nullptr) return StreamStatus::Ok;
    if (!push_->ended) {
        AnimFault f = reader_CheckNext(reader_);
        if (f) return failWith(f);
    }
    return ensureBytes(reader_BytesWanted(reader_));
}

bool ZmxStream::setUpFrame() {
    // a header with a new size or depth: the frame buffer of the new picture, cleared
    const bool trueColour = reader_.depth != 8;
    if (trueColour && !stream_TrueColourForm(options_.form24)) return false;
    const uint32_t bytes = trueColour ? stream_BytesPerPixel(options_.form24.depth) : 1;
    frame_.assign(size_t(picture_.width) * picture_.height * bytes, 0);
    reader_.frame = frame_.data();
    newPicture_ = true;
    indexesInTrueColour_ = false;
    return true;
}

StreamStatus ZmxStream::begin() {
    // the mixer as the sound device leaves it after start-up, before the first header silences its channels
    mixer_ = AudioMixer{};
    audio_ResetMixer(mixer_, options_.rateShift);
    audio_StartMixer(mixer_, options_.stereo16, kStartLevel);
    if (push_ != nullptr) {
        // what the open reads: 4,096 bytes, the header whole, a palette right after it whole, and the
        // envelope after them; no more is waited for than the arena could hold
        uint64_t need = kFirstRead;
        if (StreamStatus s = ensureBytes(need); s != StreamStatus::Ok) return s;
        for (uint64_t at = 0, chunk = 0; chunk < 2 && !push_->ended; ++chunk) {
            uint8_t envelope[kEnvelopeSize];
            if (!push_->peek(at, envelope, kEnvelopeSize)) break;
            const auto [token, length] = chunk_Envelope(envelope);
            if (token != (chunk == 0 ? kTokenHeader : kTokenPalette) || length < kEnvelopeSize ||
                at + length + kEnvelopeSize > kArenaSize)
                break;
            at += length;
            need = std::max(need, at + kEnvelopeSize);
            if (StreamStatus s = ensureBytes(need); s != StreamStatus::Ok) return s;
        }
    }
    const uint64_t size = push_ != nullptr ? (push_->ended ? push_->pushed() : kUnknownSize) : source_->size;
    if (!reader_Start(reader_, size)) return failWith(reader_.fault);
    started_ = true;
    if (!setUpFrame()) return fail(StreamStatus::NoForm);
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::feed() {
    if (fed_) return StreamStatus::Ok;
    fed_ = true;
    if (options_.sound != StreamSound::Mix) return StreamStatus::Ok;
    if (!reader_FeedAudio(reader_)) return failWith(reader_.fault);
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::finishSound() {
    if (sticky_ != StreamStatus::Ok) return sticky_;
    if (StreamStatus s = feed(); s != StreamStatus::Ok) return s;
    while (due_ != 0) {
        const uint64_t n = std::min(due_, kSoundPiece);
        audio_Skip(mixer_, n);
        due_ -= n;
        mixed_ += n;
        if (due_ != 0 && interrupted()) return StreamStatus::Interrupted;
    }
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::dropSound() {
    if (sticky_ != StreamStatus::Ok) return sticky_;
    if (StreamStatus s = feed(); s != StreamStatus::Ok) return s;
    due_ = 0;
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::readSound(uint8_t* out, uint64_t maxFrames, uint64_t* got) {
    *got = 0;
    if (sticky_ != StreamStatus::Ok) return sticky_;
    if (StreamStatus s = feed(); s != StreamStatus::Ok) return s;
    const uint64_t block = audio_BlockSize(mixer_);
    const uint64_t n = std::min({due_, maxFrames, uint64_t(UINT32_MAX) / block});
    if (n == 0) return StreamStatus::Ok;
    audio_Mix(mixer_, out, uint32_t(n * block));
    due_ -= n;
    mixed_ += n;
    *got = n;
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::next(StreamFrame& out) {
    if (sticky_ != StreamStatus::Ok) return sticky_;
    if (!started_) {
        if (StreamStatus s = begin(); s != StreamStatus::Ok) return s;
    }
    if (StreamStatus s = finishSound(); s != StreamStatus::Ok) return s;
    keepState();
    for (;;) {
        if (StreamStatus s = ensureNextChunk(); s != StreamStatus::Ok) return s;
        reader_.frame = frame_.data();
        if (reader_ReadChunk(reader_) == 0) {
            if (reader_.fault) return failWith(reader_.fault);
            return StreamStatus::End;
        }
        const bool indexes = reader_.depth != 8 && reader_CurrentToken(reader_) == kTokenFrame8;
        AnimChunk step = reader_DispatchChunk(reader_);
        if (step == AnimChunk::Failed || !reader_ConsumeChunk(reader_)) return failWith(reader_.fault);
        if (step == AnimChunk::Frame) {
            indexesInTrueColour_ = indexesInTrueColour_ || indexes;
            break;
        }
        if (step == AnimChunk::SizeChanged && !setUpFrame()) return fail(StreamStatus::NoForm);
    }
    out.number = frames_;
    out.start = clock_;
    out.interval = reader_.interval;
    out.width = picture_.width;
    out.height = picture_.height;
    out.depth = reader_.depth;
    out.newPicture = newPicture_;
    out.pixels = frame_.data();
    out.size = uint32_t(frame_.size());
    out.palette = palette_;
    out.cleanFourthBytes = !indexesInTrueColour_;
    newPicture_ = false;
    ++frames_;
    clock_ += reader_.interval;
    fed_ = options_.sound != StreamSound::Mix;
    if (options_.sound == StreamSound::Mix) {
        // the sound due by the end of this frame: floor(T x rate / 120), T the intervals so far
        const uint64_t rate = kBaseRate >> options_.rateShift;
        const uint64_t target = uint64_t((unsigned __int128)clock_ * rate / kPlaybackRate);
        due_ = target - mixed_;
    }
    out.soundFrames = due_;
    return StreamStatus::Ok;
}

// ---- facts -------------------------------------------------------------------------------------

void ZmxStream::noteFrame(void* user, uint64_t number, uint64_t start, uint32_t interval, uint64_t offset) {
    ZmxStream& s = *static_cast<ZmxStream*>(user);
    if (number % s.pointEvery_ != 0) return;
    if (s.points_.size() == kMostPoints) {
        // every other point goes: the index stays within its size however long the file is
        size_t kept = 0;
        for (size_t i = 0; i < s.points_.size(); i += 2) s.points_[kept++] = s.points_[i];
        s.points_.resize(kept);
        s.pointEvery_ *= 2;
        if (number % s.pointEvery_ != 0) return;
    }
    s.points_.push_back({number, start, offset, interval});
}

StreamStatus ZmxStream::walkFacts() {
    if (walked_) return StreamStatus::Ok;
    if (!seekable()) return StreamStatus::Unsupported;
    if (!scan_) {
        scan_ = std::make_unique<ChunkScan>();
        scan_->onFrame = noteFrame;
        scan_->user = this;
        chunk_StartScan(*scan_, *source_, source_->size);
    }
    while (!chunk_ScanSome(*scan_, kScanStep))
        if (interrupted()) return StreamStatus::Interrupted;
    walked_ = true;
    // as many kept states as the budget holds, spread evenly over the file (none without a budget)
    const ChunkFacts& f = scan_->facts;
    const uint64_t each = f.largestFrame + sizeof(AudioMixer) + kStateExtra;
    const uint64_t count = std::max<uint64_t>(1, options_.seekMemory / each);
    keepEvery_ = options_.seekMemory == 0 ? 0 : std::max<uint64_t>(1, (f.frames + count - 1) / count);
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::facts(ChunkFacts& out) {
    out = ChunkFacts{};
    if (seekable()) {
        if (StreamStatus s = walkFacts(); s != StreamStatus::Ok) return s;
        out = scan_->facts;
        if (out.fault) {
            fault_ = out.fault;
            return out.readFailed ? StreamStatus::ReadFailed : StreamStatus::Malformed;
        }
        return StreamStatus::Ok;
    }
    // a stream: what has been read of it
    out.has8 = reader_.depth == 8;
    out.has24 = reader_.depth == 24;
    out.width = picture_.width;
    out.height = picture_.height;
    out.depth = reader_.depth;
    out.interval = reader_.interval;
    out.frames = frames_;
    out.duration = clock_;
    return StreamStatus::Ok;
}

// ---- kept states and seeks ---------------------------------------------------------------------

void ZmxStream::keepState() {
    if (keepEvery_ == 0 || !seekable() || frames_ % keepEvery_ != 0) return;
    if (!kept_.empty() && kept_.back().frames >= frames_) return;
    Kept k;
    k.frames = frames_;
    k.indexesInTrueColour = indexesInTrueColour_;
    k.clock = clock_;
    k.mixed = mixed_;
    k.reader = reader_;
    k.buffered = reader_.buffered;
    k.picture = picture_;
    std::memcpy(k.palette, palette_, sizeof palette_);
    k.frame = frame_;
    k.layout = memory_.layout();
    memory_.copySlots(k.slots);
    k.mixer = mixer_;
    if (keptBytes_ + k.bytes() > options_.seekMemory) return;
    keptBytes_ += k.bytes();
    kept_.push_back(std::move(k));
}

void ZmxStream::restoreState(const Kept& k) {
    frames_ = k.frames;
    indexesInTrueColour_ = k.indexesInTrueColour;
    clock_ = k.clock;
    mixed_ = k.mixed;
    due_ = 0;
    fed_ = true;
    picture_ = k.picture;
    std::memcpy(palette_, k.palette, sizeof palette_);
    frame_ = k.frame;
    memory_.restore(k.layout, k.slots);
    mixer_ = k.mixer;
    reader_ = k.reader;
    reader_.frame = frame_.data();
    // the read buffer is read again from the file, as it stood then
    reader_RestorePosition(reader_, reader_SavePosition(reader_), k.buffered);
    sticky_ = StreamStatus::Ok;
}

StreamStatus ZmxStream::restart() {
    // the stream from its first chunk, as it was opened
    reader_Close(reader_);
    // the block of the sound slots stays: the kept states' mixers point into it
    memory_.clear();
    freshReader();
    picture_ = AnimPicture{};
    std::memset(palette_, 0, sizeof palette_);
    frames_ = clock_ = mixed_ = due_ = 0;
    fed_ = true;
    started_ = false;
    indexesInTrueColour_ = false;
    sticky_ = StreamStatus::Ok;
    source_->seekTo(0);
    if (!reader_Allocate(reader_)) return failWith(reader_.fault);
    return begin();
}

StreamStatus ZmxStream::seekFrame(uint64_t number, uint64_t* start) {
    if (!seekable()) return StreamStatus::Unsupported;
    if (StreamStatus s = walkFacts(); s != StreamStatus::Ok) return s;
    if (number >= scan_->facts.frames) {
        if (start) *start = scan_->facts.duration;
        return StreamStatus::End;
    }
    // from where the stream stands, when no kept state lies between it and the frame
    auto after = std::upper_bound(kept_.begin(), kept_.end(), number,
                                  [](uint64_t n, const Kept& k) { return n < k.frames; });
    const Kept* nearest = after == kept_.begin() ? nullptr : &*(after - 1);
    const bool goOn = started_ && sticky_ == StreamStatus::Ok && frames_ <= number &&
                      (nearest == nullptr || frames_ >= nearest->frames);
    if (!goOn) {
        if (nearest != nullptr) {
            restoreState(*nearest);
        } else if (StreamStatus s = restart(); s != StreamStatus::Ok) {
            return s;
        }
    }
    StreamFrame skipped;
    while (frames_ < number) {
        if (StreamStatus s = next(skipped); s != StreamStatus::Ok) return s;
        if (interrupted()) return StreamStatus::Interrupted;
    }
    // the frame before it was decoded with its sound; the frame asked for comes next
    if (StreamStatus s = finishSound(); s != StreamStatus::Ok) return s;
    newPicture_ = true;
    if (start) *start = clock_;
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::frameAt(uint64_t ns, uint64_t* number, uint64_t* start) {
    const ChunkFacts& f = scan_->facts;
    if (f.frames == 0 || points_.empty()) return StreamStatus::End;
    // the last point that starts at or before the time, then the frames after it
    auto after = std::upper_bound(points_.begin(), points_.end(), ns,
                                  [](uint64_t t, const IndexPoint& p) { return t < stream_UnitsToNs(p.start); });
    const IndexPoint& p = after == points_.begin() ? points_.front() : *(after - 1);
    uint64_t frame = p.number, frameStart = p.start;
    uint32_t frameInterval = p.interval, inForce = p.interval;
    auto walk = std::make_unique<ChunkWalk>();
    chunk_StartWalk(*walk, *source_, source_->size, p.offset);
    WalkedChunk c;
    AnimFault fault;
    // the point's own frame first, then the chunks after it
    if (chunk_Next(*walk, c, fault) == WalkStep::Chunk) {
        while (frame + 1 < f.frames && chunk_Next(*walk, c, fault) == WalkStep::Chunk) {
            if (c.token == kTokenHeader) {
                inForce = bytes_Read32(c.head + kHeaderInterval);
            } else if (c.token == kTokenFrame8 || c.token == kTokenFrame24) {
                const uint64_t nextStart = frameStart + frameInterval;
                if (stream_UnitsToNs(nextStart) > ns) break;
                ++frame;
                frameStart = nextStart;
                frameInterval = inForce;
            }
        }
    }
    // past the last frame's end nothing shows
    if (frame + 1 == f.frames && ns >= stream_UnitsToNs(f.duration) && f.duration > frameStart) {
        *number = f.frames;
        *start = f.duration;
        return StreamStatus::End;
    }
    *number = frame;
    *start = frameStart;
    return StreamStatus::Ok;
}

StreamStatus ZmxStream::seekTime(uint64_t ns, uint64_t* number, uint64_t* start) {
    if (!seekable()) return StreamStatus::Unsupported;
    if (StreamStatus s = walkFacts(); s != StreamStatus::Ok) return s;
    uint64_t frame = 0, frameStart = 0;
    StreamStatus s = frameAt(ns, &frame, &frameStart);
    if (number) *number = frame;
    if (start) *start = frameStart;
    if (s != StreamStatus::Ok) return s;
    return seekFrame(frame);
}
