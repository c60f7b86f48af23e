/*
 * Renders a source to a sound file block by block: work() reads 16-bit frames, folds them to the
 * channel count the file stores, converts the rate if playback and file rates differ, and hands
 * the result to the writer. run() wraps work() and publishes its outcome; it can be called
 * directly, or through start() on the job's own thread. Other threads follow the job through
 * atomics for progress, cancelling and completion, and through an error text kept under a mutex.
 */
#include "export/RenderJob.h"

#include "engine/output/Downmix.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace orvanta::exporting {

namespace {

constexpr int kBlockFrames = 32768; // 128 KiB of stereo: few, large writes

// Lets unique_ptr free the converter on each early return in work().
struct SrcDeleter {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

// Folds `in` channels into `out` (fewer) channels the way the mixer folds a stream for two
// speakers; beyond what it knows, the first channels are kept.
void fold(const std::int16_t* from, int in, std::int16_t* to, int out, int frames) {
    const engine::output::DownmixWeights weights =
        engine::output::downmixWeights(static_cast<std::uint32_t>(in));
    const bool known =
        out == 2 && in > 2 && in <= static_cast<int>(engine::output::kMaxDownmixChannels);
    for (int f = 0; f < frames; ++f) {
        const std::int16_t* frame = from + static_cast<std::ptrdiff_t>(f) * in;
        if (!known) {
            for (int c = 0; c < out; ++c)
                to[f * out + c] = frame[c];
            continue;
        }
        float left = 0.0f, right = 0.0f;
        for (int c = 0; c < in; ++c) {
            left += weights.left[static_cast<std::size_t>(c)] * frame[c];
            right += weights.right[static_cast<std::size_t>(c)] * frame[c];
        }
        // Weighted sums can leave the 16-bit range, so they are rounded and then clamped: 40000.3
        // becomes 32767 instead of wrapping to a negative sample.
        to[2 * f] = static_cast<std::int16_t>(std::clamp(std::lround(left), -32768L, 32767L));
        to[2 * f + 1] = static_cast<std::int16_t>(std::clamp(std::lround(right), -32768L, 32767L));
    }
}

} // namespace

// Gives empty tags when libsndfile cannot open the path. The strings belong to the open file, so
// they are copied before sf_close().
SoundTags ReadSoundTags(const std::string& path) {
    SoundTags tags;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return tags;
    auto text = [&](int which) {
        // A tag the file lacks comes back as null, which std::string must not be built from.
        const char* value = sf_get_string(file, which);
        return value ? std::string(value) : std::string();
    };
    tags.title = text(SF_STR_TITLE);
    tags.artist = text(SF_STR_ARTIST);
    tags.album = text(SF_STR_ALBUM);
    sf_close(file);
    return tags;
}

RenderJob::RenderJob(engine::Engine& engine, RenderRequest request)
    : engine_(engine), request_(std::move(request)) {}

// The thread uses this object's members, so it has to end before they go. work() looks at
// cancelled_ once per block, so the join may wait for the block in hand.
RenderJob::~RenderJob() {
    cancel();
    if (thread_.joinable())
        thread_.join();
}

std::string RenderJob::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

// Call at most once per job: assigning to a thread_ that is still joinable terminates the program.
void RenderJob::start() {
    thread_ = std::thread([this] { run(); });
}

bool RenderJob::run(const std::function<void(double)>& progress) {
    const bool ok = work(progress);
    succeeded_ = ok;
    // The release store comes after succeeded_ is written, so a thread that sees finished_ through
    // an acquire load also sees the final result.
    finished_.store(true, std::memory_order_release);
    return ok;
}

bool RenderJob::work(const std::function<void(double)>& progress) {
    auto setError = [this](const std::string& text) {
        std::lock_guard lock(errorMutex_);
        error_ = text;
    };
    const std::optional<SoundFileKind> kind = SoundFileKindFor(request_.target);
    if (!kind) {
        setError("不支持的文件类型: " + request_.target + " (可用 .wav .flac .ogg .opus .mp3)");
        return false;
    }
    core::RenderSource source(engine_, request_.source, request_.isUrl, request_.effects,
                              request_.reversed, request_.range, request_.vst, request_.dsp);
    if (!source.ok()) {
        setError("无法打开: " + request_.source);
        return false;
    }
    if (source.to() <= source.from()) {
        // An end at or before 0 is reported as a source without length; a range such as 10 to 10
        // is reported as empty.
        setError(source.to() <= 0.0 ? "没有长度的音频无法导出: " + request_.source
                                    : "要导出的部分是空的");
        return false;
    }
    SoundTags tags = request_.tags;
    // One tag given in the request is enough to keep the source file's own tags out; they are not
    // mixed.
    if (tags.title.empty() && tags.artist.empty() && tags.album.empty() && !request_.isUrl)
        tags = ReadSoundTags(request_.source);

    const int inChannels = source.channels();
    const int outChannels = StoredChannels(*kind, inChannels);
    // An explicit playRate wins over the factor. Otherwise 44100 with a factor of 1.25 gives
    // 55125, and the floor of 1 keeps the ratio below from dividing by zero.
    const int playRate =
        request_.playRate > 0
            ? request_.playRate
            : std::max(1, static_cast<int>(std::lround(source.rate() * request_.playRateFactor)));
    const int fileRate = StoredRate(*kind, source.rate());
    SoundFileWriter writer;
    if (!writer.open(request_.target, fileRate, outChannels, tags)) {
        setError("无法写入 " + request_.target + ": " + writer.error());
        return false;
    }

    // The playback rate: the stream's samples are heard at playRate; the file keeps its rate, so
    // they are converted from the one to the other (not at all when they are the same).
    const double ratio = static_cast<double>(fileRate) / playRate;
    std::unique_ptr<SRC_STATE, SrcDeleter> converter;
    if (ratio != 1.0) {
        int err = 0;
        converter.reset(src_new(SRC_SINC_MEDIUM_QUALITY, outChannels, &err));
        if (!converter) {
            setError(src_strerror(err));
            writer.abandon();
            return false;
        }
    }
    std::vector<std::int16_t> made(static_cast<std::size_t>(kBlockFrames) * inChannels);
    std::vector<std::int16_t> folded(static_cast<std::size_t>(kBlockFrames) * outChannels);
    std::vector<float> floatsIn(folded.size());
    // Room for one block's output plus a margin: at a file rate of 44100 and a playRate of 55125
    // the ratio is 0.8, so 26215 + 64 frames. Input that does not fit is fed again by the inner
    // loop.
    const auto outRoom = static_cast<std::size_t>(std::ceil(kBlockFrames * ratio)) + 64;
    std::vector<float> floatsOut(outRoom * outChannels);
    std::vector<std::int16_t> converted(floatsOut.size());

    bool end = false;
    while (!end) {
        if (cancelled_.load()) {
            writer.abandon();
            setError("已取消");
            return false;
        }
        const int frames = source.read(made.data(), kBlockFrames);
        // Only an empty read ends the loop, not a short one. That last pass still runs with 0
        // frames, because the converter has to be drained.
        end = frames == 0;
        const std::int16_t* block = made.data();
        // Folding comes before the rate conversion, since the converter was created for
        // outChannels.
        if (outChannels != inChannels) {
            fold(made.data(), inChannels, folded.data(), outChannels, frames);
            block = folded.data();
        }
        bool written = true;
        if (!converter) {
            written = frames == 0 || writer.write(block, static_cast<std::size_t>(frames));
        } else {
            src_short_to_float_array(block, floatsIn.data(), frames * outChannels);
            SRC_DATA data{};
            data.data_in = floatsIn.data();
            data.input_frames = frames;
            data.src_ratio = ratio;
            data.end_of_input = end ? 1 : 0;
            // At the end the converter gives what it still holds, perhaps in several goes.
            do {
                // Each pass starts again at the front of the buffer, as the previous output has
                // already been written.
                data.data_out = floatsOut.data();
                data.output_frames = static_cast<long>(outRoom);
                if (const int err = src_process(converter.get(), &data); err != 0) {
                    setError(src_strerror(err));
                    writer.abandon();
                    return false;
                }
                src_float_to_short_array(floatsOut.data(), converted.data(),
                                         static_cast<int>(data.output_frames_gen) * outChannels);
                if (data.output_frames_gen > 0)
                    written =
                        written && writer.write(converted.data(),
                                                static_cast<std::size_t>(data.output_frames_gen));
                // src_process() may take only part of the input. The pointer moves by samples and
                // the count by frames, so 100 stereo frames used advance data_in by 200.
                data.data_in += data.input_frames_used * outChannels;
                data.input_frames -= data.input_frames_used;
            } while (written && (data.input_frames > 0 || (end && data.output_frames_gen > 0)));
        }
        if (!written) {
            setError("无法写入 " + request_.target + ": " + writer.error());
            writer.abandon();
            return false;
        }
        const double done = source.progress();
        progress_.store(done, std::memory_order_relaxed);
        if (progress)
            progress(done);
    }
    // Finishing can fail even after each write succeeded, so success is reported only after it.
    if (!writer.finish()) {
        setError("无法写入 " + request_.target + ": " + writer.error());
        return false;
    }
    progress_.store(1.0);
    return true;
}

} // namespace orvanta::exporting
