#include "export/ConvertToWave.h"

#include <algorithm>
#include <array>

namespace orvanta::exporting {

using engine::Handle;
namespace flags = engine::flags;

namespace {

// Frees the export's channel however the export ends.
class ChannelGuard {
public:
    ChannelGuard(engine::Engine& engine, Handle channel) : engine_(engine), channel_(channel) {}
    ~ChannelGuard() { release(); }
    ChannelGuard(const ChannelGuard&) = delete;
    ChannelGuard& operator=(const ChannelGuard&) = delete;
    void release() {
        if (channel_ != 0)
            engine_.streamFree(channel_);
        channel_ = 0;
    }

private:
    engine::Engine& engine_;
    Handle channel_;
};

int percentOf(std::uint64_t position, std::uint64_t length) {
    if (length == 0 || length == engine::kUnknownLength || position == engine::kUnknownLength)
        return 0;
    const double share = static_cast<double>(position) / static_cast<double>(length) * 100.0;
    return static_cast<int>(std::clamp(share, 0.0, 100.0));
}

} // namespace

Handle OpenExportChannel(engine::Engine& engine, const ConvertSource& source) {
    // Decoding only, with the exact length (so the progress and the check for a read that ended
    // early are right) and without the loop flag the player sets.
    constexpr std::uint32_t streamFlags = flags::StreamDecode | flags::StreamPrescan;
    if (source.isUrl)
        return engine.streamCreateUrl(source.name, 0, streamFlags);
    Handle channel = engine.streamCreateFile(source.name, 0, 0, streamFlags);
    if (channel == 0) // rendered at the device rate with ramped note starts, as the player does
        channel = engine.musicLoad(source.name, 0, 0,
                                   flags::MusicDecode | flags::MusicPrescan | flags::MusicRamp, 0);
    return channel;
}

ConvertResult ConvertToWave(engine::Engine& engine, const ConvertSource& source,
                            const std::string& target, ConvertHooks& hooks,
                            std::uint64_t riffLimit) {
    ConvertResult result;
    const Handle channel = OpenExportChannel(engine, source);
    ChannelGuard guard(engine, channel);
    engine::ChannelInfo info;
    if (channel == 0 || !engine.channelGetInfo(channel, info) || info.channels == 0 ||
        info.channels > 0xFFFF || info.frequency == 0) {
        result.outcome = ConvertResult::Outcome::SourceFailed;
        return result;
    }
    // Every channel of this engine delivers 16-bit samples, 8-bit sources included, so the
    // header always says 16 bits: a file marked 8-bit would hold twice its length in noise.
    result.format.channels = static_cast<std::uint16_t>(info.channels);
    result.format.sampleRate = info.frequency;
    result.format.bitsPerSample = 16;
    result.trackBytes = engine.channelGetLength(channel);
    if (result.trackBytes == engine::kUnknownLength) {
        result.outcome = ConvertResult::Outcome::Endless;
        return result;
    }

    const int stageChannels = std::max(2, static_cast<int>(info.channels));
    alignas(16) std::array<std::int16_t, ConvertBlockBytes / 2> block{};
    try {
        WaveWriter writer(target, result.format, result.trackBytes, riffLimit);
        bool aborted = false;
        for (;;) {
            const std::int32_t n = engine.channelGetData(channel, block.data(), ConvertBlockBytes);
            // The engine answers -1 at the end and on an error; which of the two it was shows in
            // the position checked below. A read of nothing is taken as the end too, so a
            // channel that stops delivering cannot hold the export in this loop.
            if (n <= 0)
                break;
            const std::int32_t got = std::min<std::int32_t>(n, ConvertBlockBytes);
            hooks.processBlock(stageChannels, block.data(), got);
            writer.append(block.data(), static_cast<std::size_t>(got));
            if (hooks.afterBlock()) {
                aborted = true;
                break;
            }
            hooks.progress(percentOf(engine.channelGetPosition(channel), result.trackBytes));
        }
        const std::uint64_t position = engine.channelGetPosition(channel);
        guard.release();
        hooks.finishing();
        result.dataBytes = writer.dataBytes();
        if (!aborted && (position == engine::kUnknownLength || position < result.trackBytes)) {
            writer.discard();
            result.outcome = ConvertResult::Outcome::ReadFailed;
            return result;
        }
        writer.finish();
        result.outcome =
            aborted ? ConvertResult::Outcome::Aborted : ConvertResult::Outcome::Completed;
    } catch (const WaveFileError& e) {
        // the writer has removed what it wrote
        result.outcome = ConvertResult::Outcome::WriteFailed;
        result.error = e.error();
    }
    return result;
}

} // namespace orvanta::exporting
