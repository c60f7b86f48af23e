#include "engine/decode/ModuleDecoder.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvanta::engine {

namespace {

// Larger inputs are not modules anyone plays, and reading them whole would cost the memory.
constexpr std::size_t kMaxModuleBytes = 64u * 1024 * 1024;
// Songs up to this long are rendered once at open with prescan to count their frames.
constexpr double kMeasuredSeconds = 30.0 * 60.0;

class ModuleDecoder final : public DecoderNode {
public:
    ModuleDecoder(openmpt_module* module, std::uint32_t rate, std::uint64_t length)
        : module_(module) {
        length_ = length;
        format_.rate = rate;
        format_.channels = 2;
    }
    ~ModuleDecoder() override { openmpt_module_destroy(module_); }
    ModuleDecoder(const ModuleDecoder&) = delete;
    ModuleDecoder& operator=(const ModuleDecoder&) = delete;

    // The song is heard to the renderer's last sample. The length is the count of frames the
    // renderer gives (measured at open with prescan) or else the song's stated duration; where
    // the renderer ends earlier the rest is silence, and a tail it renders past the length
    // makes the length grow, so that the length, the positions and the end always agree.
    std::int64_t read(std::int16_t* out, std::size_t frames) override {
        std::size_t done = 0;
        while (done < frames && !rendererDone_) {
            const std::size_t got = openmpt_module_read_interleaved_stereo(
                module_, static_cast<std::int32_t>(format_.rate), frames - done, out + done * 2);
            if (got == 0)
                rendererDone_ = true;
            done += got;
        }
        const std::uint64_t left = length_ - std::min(length_, position_ + done);
        const auto pad = static_cast<std::size_t>(std::min<std::uint64_t>(frames - done, left));
        std::memset(out + done * 2, 0, pad * 2 * sizeof(std::int16_t));
        done += pad;
        position_ += done;
        length_ = std::max(length_, position_);
        return static_cast<std::int64_t>(done);
    }

    // Renders the whole song once to count its frames, then goes back to the start. A song
    // that renders far past its stated duration keeps that duration (and grows as it plays),
    // so a lying header cannot hold the opening thread for hours. False when it renders nothing.
    bool measure() {
        std::vector<std::int16_t> scratch(4096 * 2);
        std::uint64_t frames = 0;
        const std::uint64_t limit = length_ + static_cast<std::uint64_t>(format_.rate) * 60;
        while (frames < limit) {
            const std::size_t got = openmpt_module_read_interleaved_stereo(
                module_, static_cast<std::int32_t>(format_.rate), 4096, scratch.data());
            if (got == 0)
                break;
            frames += got;
        }
        openmpt_module_set_position_seconds(module_, 0.0);
        if (frames == 0)
            return false;
        if (frames < limit)
            length_ = frames;
        return true;
    }

    bool seek(std::uint64_t frame) override {
        if (frame > length_)
            return false;
        openmpt_module_set_position_seconds(module_, static_cast<double>(frame) / format_.rate);
        position_ = frame;
        rendererDone_ = false;
        return true;
    }

private:
    openmpt_module* module_;
    bool rendererDone_ = false;
};

} // namespace

bool looksLikeModule(ByteSource& input) {
    if (input.seek(0, SEEK_SET) != 0)
        return false;
    std::vector<std::uint8_t> head(openmpt_probe_file_header_get_recommended_size());
    std::size_t got = 0;
    while (got < head.size()) {
        const std::int64_t n = input.read(head.data() + got, head.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0)
        return false;
    const std::int64_t size = input.size();
    const int result =
        size >= 0
            ? openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), got,
                                        static_cast<std::uint64_t>(size), openmpt_log_func_silent,
                                        nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                        nullptr)
            : openmpt_probe_file_header_without_filesize(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT,
                                                         head.data(), got, openmpt_log_func_silent,
                                                         nullptr, openmpt_error_func_ignore,
                                                         nullptr, nullptr, nullptr);
    return result == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

std::unique_ptr<Node> openModule(std::unique_ptr<ByteSource> input, std::uint32_t rate,
                                 bool prescan) {
    if (!input || rate < 1000 || rate > 384000)
        return nullptr;
    std::vector<std::uint8_t> bytes;
    if (!readAll(*input, bytes, kMaxModuleBytes) || bytes.empty())
        return nullptr;
    int error = 0;
    const char* message = nullptr;
    // The song ends at its end: a loop is the channel's business, not the player's.
    const openmpt_module_initial_ctl ctls[] = {{"play.at_end", "stop"}, {nullptr, nullptr}};
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
        nullptr, &error, &message, ctls);
    openmpt_free_string(message);
    if (!module)
        return nullptr;
    openmpt_module_set_repeat_count(module, 0);
    const double seconds = openmpt_module_get_duration_seconds(module);
    if (!(seconds > 0.0) || !std::isfinite(seconds) || seconds > 24.0 * 3600.0) {
        openmpt_module_destroy(module);
        return nullptr;
    }
    const auto length = static_cast<std::uint64_t>(std::llround(seconds * rate));
    auto decoder = std::make_unique<ModuleDecoder>(module, rate, length);
    // Counting costs about a second per ten minutes of song; longer songs keep their duration.
    if (prescan && seconds <= kMeasuredSeconds && !decoder->measure())
        return nullptr;
    return decoder;
}

} // namespace orvanta::engine
