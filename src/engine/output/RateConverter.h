#pragma once
// Converts one stream's frames to the device rate with libsamplerate, with a ratio that may
// change on every call (the converter then moves smoothly from the old ratio to the new one, so a
// slide of the rate has no steps).
//
// libsamplerate accepts ratios up to 256; a stream slowed to 100 Hz on a 44.1 kHz device needs
// 441. Beyond 256 the input is first stretched 2, 4 or 8 times by linear interpolation, which is
// inaudible next to the slowing itself.
//
// A stream that plays at exactly the device rate is passed through untouched: no filter work,
// and not even libsamplerate's slight low-pass. The first ratio other than 1 hands over to the
// converter without a step: it is first fed the last frames already passed through, and the
// frames it makes again from them are dropped. After reset() the stream passes through again
// while its ratio is 1.
//
// Threading: construction and destruction on the UI thread (they allocate); every other member
// on the device thread only, where none allocates, locks or waits.

#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct SRC_STATE_tag SRC_STATE;

namespace orvanta::engine::output {

class RateConverter {
public:
    // Room for `stagedFrames` frames of input waiting for the converter.
    RateConverter(std::uint32_t channels, std::size_t stagedFrames);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool valid() const noexcept { return state_ != nullptr; }

    // Output frames per input frame for the coming calls (device rate / stream rate).
    void setRatio(double ratio) noexcept;

    // Source frames worth adding before producing `outFrames` more frames.
    std::size_t inputWanted(std::size_t outFrames) const noexcept;
    // Adds interleaved source frames (at most what inputWanted() or the room allows); returns how
    // many it took.
    std::size_t push(const float* frames, std::size_t count) noexcept;

    // Writes up to `count` converted frames to `out`; returns how many it wrote. 0 with
    // `starved` set means it needs more input first.
    std::size_t produce(float* out, std::size_t count, bool& starved) noexcept;

    // Forgets all input and the filter's history.
    void reset() noexcept;
    void dropInput() noexcept { staged_ = consumed_ = 0; }

private:
    std::size_t room() const noexcept; // stretched frames the staging area can still take
    void compact() noexcept;
    std::size_t passThrough(float* out, std::size_t count, bool& starved) noexcept;
    std::size_t convert(float* out, std::size_t count, double ratio, bool& starved) noexcept;
    void remember(const float* frames, std::size_t count) noexcept;
    void startConverting() noexcept;

    const std::uint32_t channels_;
    SRC_STATE* state_ = nullptr;
    std::vector<float> staging_;  // interleaved, already stretched by stretch_
    std::size_t capacity_ = 0;    // frames
    std::size_t staged_ = 0;      // frames in staging_
    std::size_t consumed_ = 0;    // of those, frames the converter has taken
    std::vector<float> previous_; // last source frame, for the stretch interpolation
    double ratio_ = 1.0;          // what libsamplerate is given (after the stretch)
    unsigned stretch_ = 1;

    bool passing_ = true;        // frames go out as they came in
    std::vector<float> history_; // the last kHistoryFrames frames passed through, oldest first
    std::vector<float> scratch_; // the converter's output while it is fed the history
    std::size_t toDrop_ = 0;     // converted frames that repeat what was passed through
};

} // namespace orvanta::engine::output
