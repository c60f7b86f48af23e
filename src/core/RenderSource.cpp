/*
 * Pulls 16-bit sound from a decoding chain, runs it through the optional stages and cuts it to a
 * time range. The constructor turns the range into track bytes and places the chain at the edge it
 * starts from; read() then fetches block by block into pending_ and hands out what the caller asks
 * for. The chain's position, not a count of frames, decides when the range is over, and done_ then
 * ends fetching for good.
 */
#include "core/RenderSource.h"

#include <algorithm>
#include <cmath>

namespace orvanta::core {

using engine::Handle;

RenderSource::RenderSource(engine::Engine& engine, const std::string& name, bool isUrl,
                           const EffectSettings& effects, bool reversed, RenderRange range,
                           OutputStage* vst, OutputStage* dsp)
    : engine_(engine), effects_(engine), vst_(vst), dsp_(dsp), reversed_(reversed) {
    tempo_ = OpenDecodingChain(engine_, name, isUrl);
    if (tempo_ == 0)
        return;
    engine::ChannelInfo info;
    engine_.channelGetInfo(tempo_, info);
    channels_ = static_cast<int>(std::clamp<std::uint32_t>(info.channels, 1, 64));
    rate_ = static_cast<int>(info.frequency);

    const std::uint64_t lengthBytes = engine_.channelGetLength(tempo_);
    const double length = lengthBytes == engine::kUnknownLength
                              ? 0.0
                              : engine_.channelBytes2Seconds(tempo_, lengthBytes);
    // The end is cut to the track's length first, then the start is held to that end: on a 180 s
    // track, 170 to 200 becomes 170 to 180, and a start of 190 becomes 180, an empty range.
    to_ = range.to < 0.0 ? length : std::min(range.to, length);
    from_ = std::clamp(range.from, 0.0, to_);
    fromByte_ = engine_.channelSeconds2Bytes(tempo_, from_);
    // An open end keeps the engine's own byte length; converting to_ would give an empty range
    // when the length is unknown, as to_ is then 0.
    toByte_ = range.to < 0.0 ? lengthBytes : engine_.channelSeconds2Bytes(tempo_, to_);

    effects_.apply(tempo_, effects);
    if (reversed_) {
        engine_.channelSetAttribute(engine_.tempoGetSource(tempo_),
                                    engine::Attribute::ReverseDirection, engine::kDirectionReverse);
        // Backwards, reading starts at the range's end and the position falls towards fromByte_.
        engine_.channelSetPosition(tempo_, toByte_);
    } else if (fromByte_ > 0) {
        engine_.channelSetPosition(tempo_, fromByte_);
    }
    block_.resize(WorkBlockBytes / 2);
}

RenderSource::~RenderSource() {
    if (tempo_ != 0)
        engine_.streamFree(tempo_);
}

double RenderSource::progress() const {
    if (tempo_ == 0 || toByte_ <= fromByte_)
        return done_ ? 1.0 : 0.0;
    // Measures what is decoded, so it can reach 1 while pending_ still holds frames to hand out.
    const auto at = static_cast<double>(engine_.channelGetPosition(tempo_));
    const double span = static_cast<double>(toByte_ - fromByte_);
    const double made =
        reversed_ ? static_cast<double>(toByte_) - at : at - static_cast<double>(fromByte_);
    return done_ ? 1.0 : std::clamp(made / span, 0.0, 1.0);
}

int RenderSource::read(std::int16_t* out, int maxFrames) {
    // The stages see the block as the playback's procedure gives it to them: at least two
    // channels (a mono block goes as pairs of samples).
    const int stageChannels = std::max(2, channels_);
    while (pending_.size() - pendingAt_ < static_cast<std::size_t>(maxFrames) * channels_ &&
           !done_ && tempo_ != 0) {
        const std::uint64_t before = engine_.channelGetPosition(tempo_);
        if (reversed_ ? before <= fromByte_ : before >= toByte_) {
            done_ = true;
            break;
        }
        const std::int32_t got = engine_.channelGetData(tempo_, block_.data(), FetchSize);
        if (got <= 0) {
            done_ = true;
            break;
        }
        const std::uint64_t after = engine_.channelGetPosition(tempo_);
        StageBlock block{block_.data(),
                         std::min<int>(got, FetchSize) / (2 * stageChannels),
                         static_cast<int>(block_.size()) / stageChannels,
                         stageChannels,
                         rate_,
                         true};
        if (vst_)
            vst_->process(block);
        if (dsp_)
            dsp_->process(block);
        // Turns stage frames back into the track's own: 1024 pairs of a mono track are 2048
        // frames. The count is taken after the stages, which may change it.
        std::size_t frames = static_cast<std::size_t>(block.frames) * stageChannels / channels_;
        // A block that runs past the range's end keeps the part before it.
        const bool past = reversed_ ? after < fromByte_ : after > toByte_;
        if (past && after != before) {
            const double inside = reversed_ ? static_cast<double>(before - fromByte_)
                                            : static_cast<double>(toByte_ - before);
            const double whole = reversed_ ? static_cast<double>(before - after)
                                           : static_cast<double>(after - before);
            // Tempo changes how many frames a track byte yields, so the cut goes by share: with
            // 1000 bytes left of a 4000-byte step, 1000 frames become 250.
            frames = std::min(frames, static_cast<std::size_t>(std::llround(
                                          static_cast<double>(frames) * inside / whole)));
            done_ = true;
        }
        if (pendingAt_ > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pendingAt_));
            pendingAt_ = 0;
        }
        pending_.insert(pending_.end(), block_.begin(),
                        block_.begin() + static_cast<long>(frames * channels_));
    }
    // Fewer than maxFrames come out only when fetching has ended or the chain never opened.
    const std::size_t available = (pending_.size() - pendingAt_) / channels_;
    const std::size_t frames =
        std::min<std::size_t>(available, static_cast<std::size_t>(maxFrames));
    std::copy_n(pending_.begin() + static_cast<long>(pendingAt_), frames * channels_, out);
    pendingAt_ += frames * channels_;
    return static_cast<int>(frames);
}

} // namespace orvanta::core
