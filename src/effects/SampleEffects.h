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
// Threading: each effect has one state in static storage. The UI thread resets it (Reset...) and
// only then attaches the callback; from then on the callback alone touches it, on the thread that
// reads the channel, until the engine has removed the callback. The callbacks allocate nothing,
// take no lock and call nothing but sine, cosine and the arithmetic.
//
// No Qt here, so the kernels can be tested and measured on their own.

#include "engine/EngineTypes.h"

#include <array>
#include <cstdint>

namespace orvanta::effects {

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

// --- the effects' state (one of each for the whole program) ---
extern float RotatePhase; // radians
extern std::array<StereoFrame, EchoRingFrames> EchoRing;
extern std::int32_t EchoPos;
extern std::array<StereoFrame, FlangerRingFrames> FlangerRing;
extern std::int32_t FlangerPos;
extern float FlangerSweep;     // fractional delay offset, in frames
extern float FlangerSweepStep; // its change per frame

// UI thread, before the callback is attached.
void ResetRotate();
void ResetEcho();
void ResetFlanger();

// x - trunc(x / m) * m, rounded to a float: the remainder with the sign of x.
float FloatMod(float x, float m);

// The callbacks (engine::DspProc). `user` is unused.
void RotateProc(engine::Handle dsp, engine::Handle channel, void* buffer, std::uint32_t length,
                void* user);
void EchoProc(engine::Handle dsp, engine::Handle channel, void* buffer, std::uint32_t length,
              void* user);
void FlangerProc(engine::Handle dsp, engine::Handle channel, void* buffer, std::uint32_t length,
                 void* user);

} // namespace orvanta::effects
