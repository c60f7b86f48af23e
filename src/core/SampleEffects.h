#pragma once
// The three effects the player computes itself, as DSP callbacks for the tempo channel:
// left-right rotation, echo and flanger. They work on the engine's float blocks (full scale 1.0)
// and treat every block as consecutive left/right pairs, whatever the channel count; a last odd
// float is left as it is.
//
// Arithmetic: intermediates are taken in the processor's extended precision where it has one in
// hardware (x87), else in double (the rotation's sine and cosine always in double); every value
// stored into the block, a ring or a state variable is rounded to a float at that point, so the
// sound and its state do not depend on the compiler.
//
// Threading: each attached callback has its own state, passed as the callback's `user` pointer.
// Whoever attaches it makes the state fresh first; from then on the callback alone touches it, on
// the thread that reads the channel, until the engine has removed the callback. So a playing
// channel and an offline render run the same effect side by side without sharing anything. The
// callbacks allocate nothing, take no lock and call nothing but sine, cosine and the arithmetic.
//
// No Qt here, so the kernels can be tested and measured on their own.

#include "engine/EngineTypes.h"

#include <array>
#include <cstdint>

namespace orvanta::core {

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;
};

inline constexpr int EchoRingFrames = 1200;   // about 27.2 ms at 44.1 kHz
inline constexpr int FlangerRingFrames = 350; // about 7.9 ms at 44.1 kHz
inline constexpr float RotateStartPhase = 0.7853981f;
inline constexpr float RotateStep = 0.00003f;
inline constexpr float FlangerStartSweep = 175.0f;
inline constexpr float FlangerStartStep = 0.002f;

// Priorities on the tempo channel: rotation first, then echo, then the flanger.
inline constexpr int RotatePriority = 2;
inline constexpr int EchoPriority = 1;
inline constexpr int FlangerPriority = 0;

// --- each effect's state (one per attached callback, handed over as `user`) ---
struct RotateState {
    float phase = RotateStartPhase; // radians
};
struct EchoState {
    std::array<StereoFrame, EchoRingFrames> ring{};
    std::int32_t pos = 0;
};
struct FlangerState {
    std::array<StereoFrame, FlangerRingFrames> ring{};
    std::int32_t pos = 0;
    float sweep = FlangerStartSweep;    // fractional delay offset, in frames
    float sweepStep = FlangerStartStep; // its change per frame
};

// x - trunc(x / m) * m, rounded to a float: the remainder with the sign of x.
float FloatMod(float x, float m);

// The callbacks (engine::DspProc). `user` points at the effect's state (RotateState,
// EchoState, FlangerState).
void RotateProc(engine::Handle dsp, engine::Handle channel, void* buffer, std::uint32_t length,
                void* user);
void EchoProc(engine::Handle dsp, engine::Handle channel, void* buffer, std::uint32_t length,
              void* user);
void FlangerProc(engine::Handle dsp, engine::Handle channel, void* buffer, std::uint32_t length,
                 void* user);

} // namespace orvanta::core
