#pragma once
// Values and records of the engine interface. The numbers are part of the contract: the player,
// its settings and its tests all use these exact values.
//
// Threading: plain data, no behaviour.

#include <cstdint>
#include <string>
#include <variant>

namespace orvanta::engine {

// A channel, stream, effect, DSP or add-in handle. 0 means none or failure; a handle is never
// reused while the engine runs, so a stale one fails instead of reaching a newer object.
using Handle = std::uint32_t;

// Interface level this engine offers; version() and fxVersion() carry it in their high 16 bits.
inline constexpr std::uint32_t kInterfaceLevel = 0x0204;

namespace flags {
inline constexpr std::uint32_t Sample8Bits = 0x1; // the source's samples are 8-bit
inline constexpr std::uint32_t SampleMono = 0x2;
inline constexpr std::uint32_t SampleLoop = 0x4; // start again at the end instead of ending
inline constexpr std::uint32_t SampleFx = 0x80;  // the channel may carry effects
inline constexpr std::uint32_t SampleFloat = 0x100;
inline constexpr std::uint32_t MusicRamp = 0x200; // ramp module note starts (no clicks)
inline constexpr std::uint32_t MusicFx = 0x80;
inline constexpr std::uint32_t FreeSource = 0x10000;    // freeing a stage frees its source
inline constexpr std::uint32_t StreamPrescan = 0x20000; // exact length and seeking
inline constexpr std::uint32_t MusicPrescan = 0x20000;
inline constexpr std::uint32_t StreamDecode = 0x200000; // a decoding-only channel
inline constexpr std::uint32_t MusicDecode = 0x200000;

// The combinations the player uses.
inline constexpr std::uint32_t DecoderFlags = StreamDecode | StreamPrescan | SampleFx | SampleLoop;
inline constexpr std::uint32_t ModuleFlags = MusicDecode | MusicPrescan | MusicRamp | MusicFx;
inline constexpr std::uint32_t StageFlags = StreamDecode | FreeSource;
static_assert(DecoderFlags == 0x220084 && ModuleFlags == 0x220280 && StageFlags == 0x210000);
} // namespace flags

// channelGetData(stream, nullptr, kDataAvailable) on a user stream: the bytes its procedure has
// given that have not been heard yet (what a flush would replace).
inline constexpr std::uint32_t kDataAvailable = 0;

enum class Attribute : std::uint32_t {
    Frequency = 1,              // user streams: playback rate in Hz (100..100000)
    Volume = 2,                 // user streams: 0..1
    Tempo = 0x10000,            // tempo stage: percent change, pitch kept
    TempoPitch = 0x10001,       // tempo stage: semitones
    ReverseDirection = 0x11000, // reverse stage: 1.0 forward, -1.0 backward
};

inline constexpr float kDirectionForward = 1.0f;
inline constexpr float kDirectionReverse = -1.0f;

enum class Option : std::uint32_t {
    PlaybackBuffer = 0, // ms of sound buffered ahead in each user stream (streams made later)
    UpdatePeriod = 1,   // ms between refills of the user streams
    FloatDsp = 24,      // non-zero: DSP callbacks and effects get 32-bit float samples
    // ms of sound the output device may hold ahead of the speaker: 0 (the default) keeps it as
    // short as controls need; more lets it wake less often while nobody can touch a control.
    // A seek drops what it holds at once, so a seek stays immediate whatever this is.
    OutputAhead = 100,
};

// Why the last call of the calling thread that opens a source or builds a stage failed
// (Engine::errorGetCode).
enum class ErrorCode : std::int32_t {
    Ok = 0,
    Memory = 1,   // no memory for it
    FileOpen = 2, // the file is missing, not a regular file, or cannot be read
    Format = 6,   // decoded, but in a form nothing can play (rate, channels)
    NotAvailable = 37,
    Network = 40,    // the address could not be reached, or sent an error or nothing
    FileFormat = 41, // no decoder knows the content
    Unknown = -1,
};

enum class ActiveState : std::uint32_t { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

enum class EffectType : std::uint32_t {
    Echo = 3, // the advanced echo
    Reverb = 8,
    PeakEq = 0x10004, // one peaking band per parameter write, up to many bands
    Phaser = 0x1000B,
};

// Output devices for init(): -1 the default (or the null device when ORVANTA_AUDIO=null), 0 the
// null device (no sound card needed; the mixer still runs in real time).
inline constexpr int kDefaultDevice = -1;
inline constexpr int kNullDevice = 0;

inline constexpr std::uint64_t kUnknownLength = ~std::uint64_t{0};

struct EngineInfo {
    // Level of the sound system behind the engine effects; never below 8, so the player's
    // "old sound system" warning never fires here (reverb and echo are our own code).
    std::uint32_t soundSystemVersion = 9;
    std::uint32_t deviceRate = 0; // Hz the device runs at
    std::uint32_t latencyMs = 0;  // the device's own buffering
    std::string deviceName;
    // Drop-outs since the engine started: the device played silence because the device thread
    // answered too late, and a playing stream's ring ran dry (its procedure was late, or had
    // nothing more at the end of a track).
    std::uint64_t deviceUnderflows = 0;
    std::uint64_t streamsStarved = 0;
};

struct ChannelInfo {
    std::uint32_t frequency = 0; // Hz
    std::uint32_t channels = 0;
    std::uint32_t flags = 0; // the creation flags plus Sample8Bits / SampleFloat of the source
    std::uint32_t type = 0;  // a ChannelType value
    std::string fileName;    // the path or URL the channel was opened from
};

enum ChannelType : std::uint32_t {
    TypeUserStream = 1,
    TypeFile = 0x10000, // wave, aiff, flac, vorbis, opus through the file decoder
    TypeMp3 = 0x10005,
    TypeModule = 0x20000,
    TypeReverse = 0x1F200,
    TypeTempo = 0x1F201,
    TypeAddIn = 0x30000,
};

struct AddInFormat {
    std::string name;       // e.g. "FLAC"
    std::string extensions; // e.g. "*.flac" or "*.m4a;*.aac"
};

// Parameter records of the engine effects.
struct PeakEqParams {
    std::int32_t band = 0;
    float bandwidth = 1.0f; // octaves; used when q is 0
    float q = 0.0f;
    float center = 1000.0f;    // Hz
    float gain = 0.0f;         // dB
    std::int32_t channel = -1; // channel mask, -1 = all channels
};

struct PhaserParams {
    float dryMix = 0.999f;
    float wetMix = -0.999f;
    float feedback = -0.06f;
    float rate = 0.2f;        // Hz of the sweep
    float range = 6.0f;       // octaves of the sweep
    float frequency = 100.0f; // Hz, base of the sweep
    std::int32_t channel = -1;
};

struct EchoParams {
    float wetDryMix = 50.0f;   // percent wet
    float feedback = 50.0f;    // percent
    float leftDelay = 500.0f;  // ms
    float rightDelay = 500.0f; // ms
    bool panDelay = false;     // swap the delays on each repeat
};

struct ReverbParams {
    float inGain = 0.0f;        // dB
    float reverbMix = 0.0f;     // dB
    float reverbTime = 1000.0f; // ms
    float highFreqRtRatio = 0.001f;
};

using EffectParams = std::variant<PeakEqParams, PhaserParams, EchoParams, ReverbParams>;

// Fills the record a user stream plays: write up to `length` bytes into `buffer`, return how many
// were written. Called on the engine's update thread. A short return leaves the stream playing.
using StreamProc = std::uint32_t (*)(Handle stream, void* buffer, std::uint32_t length, void* user);

// A DSP callback on a decoding channel: transforms `length` bytes of interleaved samples in place
// (32-bit floats at full scale 1.0 when the FloatDsp option is on, else 16-bit integers). Called
// on whichever thread reads the channel.
using DspProc = void (*)(Handle dsp, Handle channel, void* buffer, std::uint32_t length,
                         void* user);

} // namespace orvanta::engine
