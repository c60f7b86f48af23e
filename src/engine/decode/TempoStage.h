#pragma once
// The tempo stage: changes tempo (percent) and pitch (semitones) of its source with SoundTouch,
// and passes the source straight through while both are 0.
//
// Its length and position are its source's, in source frames. The position is that of the
// samples actually handed out, not of what the stretcher has swallowed ahead: each block fed to
// the stretcher is remembered with the source position it came from, and the output is mapped
// back through the tempo ratio. At the end of a forward play the stretcher is flushed and the
// position lands exactly on the length, at any tempo.
//
// Threading: as Node (used under its channel's lock; reads its source channel under that one's).

#include "engine/decode/Channel.h"
#include "engine/decode/Node.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace orvanta::engine {

class TempoStage final : public Node {
public:
    explicit TempoStage(std::shared_ptr<Channel> source);
    ~TempoStage() override;
    TempoStage(const TempoStage&) = delete;
    TempoStage& operator=(const TempoStage&) = delete;

    // Whether the stretcher can take a source of this format: SoundTouch throws from its rate
    // setter above 192 kHz and fails an assertion with 16 channels, so the engine asks first.
    static bool takes(const StreamFormat& format) {
        return format.channels >= 1 && format.channels <= kMaxChannels && format.rate >= kMinRate &&
               format.rate <= kMaxRate;
    }
    static constexpr std::uint32_t kMaxChannels = 8;
    static constexpr std::uint32_t kMinRate = 1000;
    static constexpr std::uint32_t kMaxRate = 192000;

    StreamFormat format() const override { return source_->format(); }
    std::int64_t read(std::int16_t* out, std::size_t frames) override;
    std::uint64_t length() const override { return source_->lengthFrames(); }
    std::uint64_t position() const override;
    bool seek(std::uint64_t frame) override;
    bool rewind() override;
    void setLooping(bool looping) override { looping_ = looping; }
    bool setLoopRegion(std::uint64_t start, std::uint64_t end) override {
        return source_->setLoopRegionFrames(start, end);
    }
    // Passed through only while the stage is bypassed: the stretcher smooths over a jump.
    bool takeDiscontinuity() override { return std::exchange(discontinuity_, false); }
    bool setAttribute(Attribute attribute, float value) override;
    bool getAttribute(Attribute attribute, float& value) const override;

private:
    // A run of frames fed to the stretcher: from `virtualStart` on (a count of all frames fed
    // since the last reset) they came from the source at `sourceStart`, going `direction`.
    struct Segment {
        double virtualStart = 0;
        std::uint64_t sourceStart = 0;
        int direction = 1;
    };
    bool bypassed() const { return tempo_ == 0.0f && pitch_ == 0.0f; }
    void resetStretcher(std::uint64_t sourcePosition);
    bool feed(std::size_t frames);
    // After the end: true (and the stretcher restarted with the first block) when the source
    // gives frames again.
    bool resume();
    // Feeds the `got` frames in in16_ that the source gave from `before` on.
    void put(std::uint64_t before, std::int64_t got);
    void applySettings();

    std::shared_ptr<Channel> source_;
    std::unique_ptr<soundtouch::SoundTouch> stretcher_;
    std::uint32_t channels_;
    float tempo_ = 0.0f; // percent
    float pitch_ = 0.0f; // semitones
    bool looping_ = false;
    bool flushed_ = false;
    bool rewoundEmpty_ = false;
    bool discontinuity_ = false;

    std::array<Segment, 64> segments_{};
    std::size_t segmentCount_ = 0;
    std::size_t segmentHead_ = 0;    // index of the newest
    std::uint64_t basePosition_ = 0; // source position when nothing has been fed yet
    double virtualFed_ = 0;
    double virtualOut_ = 0;

    std::vector<std::int16_t> in16_;
    std::vector<float> inFloat_;
    std::vector<float> outFloat_;
};

} // namespace orvanta::engine
