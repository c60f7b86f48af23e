#pragma once
// What the player and the plug-in host program (orvanta-plugin-host, which runs a plug-in in a
// process of its own: natively, or a Windows DLL under Wine) say to each other. Both sides are
// built from this header, the host program also with the Windows compiler, so it holds only plain
// records of fixed layout (both sides are 64-bit little-endian).
//
// Channels: a control channel each way (the player's requests, the host program's answers and
// the plug-in's callbacks), one wake-up channel each way for audio (one byte per block), and one
// shared block of memory that holds the samples, the musical time and what the plug-in reports
// from its audio thread. The player creates all of them in a private folder before it starts the
// host program.
//
// Control frames: a Frame, then Frame::dataSize bytes. The player sends Dispatch, SetParameter,
// GetParameter and Quit and waits for Result; while it waits the host program may send Callback
// (a request of the plug-in from its main thread), which the player answers with CallbackAnswer.
// Requests of the plug-in from other threads are answered in the host program from the shared
// block, and its parameter changes and size requests travel in the shared block's queues.
//
// Threading: declarations and pure functions only.

#include "plugins/vst/VstDefinitions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace orvanta::vst::hostprotocol {

inline constexpr std::uint32_t kBlockMagic = 0x4F50484Fu; // "OPHO"
inline constexpr std::uint32_t kVersion = 1;
inline constexpr int kMaxChannels = 8;
inline constexpr int kMaxFrames = 4096;
inline constexpr int kAutomateSlots = 256;
// The longest text either side copies (plug-ins are told 255 characters; some write a little
// more).
inline constexpr int kTextRoom = 1024;
// The most data one frame carries (a chunk of a big sampler is a few megabytes).
inline constexpr std::uint32_t kMaxData = 64u << 20;

enum class FrameKind : std::uint32_t {
    Hello = 1,      // host program: the plug-in is loaded (status) and its structure's fields
    Dispatch,       // player: opcode, index, value, opt, data
    SetParameter,   // player: index, number
    GetParameter,   // player: index
    Result,         // host program: answer, number, data, fields
    Callback,       // host program: opcode, index, value, opt, data (a request of the plug-in)
    CallbackAnswer, // player: answer, data
    Quit,           // player: end now
    PlaceEditor,    // player: index, value = where the editor's window is on the screen
};

// Hello's status.
enum HelloStatus : std::int32_t {
    kLoaded = 0,
    kNotLoadable = 1, // the library did not load, or has no entry point, or gave no structure
};

// The plug-in structure's fields as the player's stand-in shows them; sent with every Result.
struct EffectFields {
    VstInt32 magic;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstInt32 initialDelay;
    VstInt32 uniqueID;
    VstInt32 version;
    VstInt32 status; // Hello only
};

struct Frame {
    FrameKind kind;
    VstInt32 opcode;
    VstInt32 index;
    VstInt32 dataKind; // DataKind of the data
    std::int64_t value;
    std::int64_t answer;
    float opt;
    float number; // a parameter's value
    EffectFields fields;
    std::uint32_t dataSize;
    std::uint32_t reserved;
};

// What a request's `ptr` carries, and how it travels.
enum DataKind : VstInt32 {
    kNone = 0,   // no pointer: sent as null
    kTextIn,     // a text to the other side
    kTextOut,    // a buffer the other side writes a text into
    kRectOut,    // effEditGetRect: the address of a rectangle pointer
    kChunkOut,   // effGetChunk: the address of a data pointer; the size is the answer
    kChunkIn,    // effSetChunk: `value` bytes
    kWindow,     // effEditOpen: the parent window (its id travels in `value`)
    kTimeOut,    // audioMasterGetTime: the answer is the address of a time record
    kTextAnswer, // audioMasterGetDirectory: the answer is the address of a text
    kRefuse,     // a pointer this bridge cannot carry: answered 0 without asking
};

constexpr DataKind DispatcherData(VstInt32 opcode) {
    switch (opcode) {
    case effSetProgramName:
    case effCanDo:
    case 27: // effString2Parameter
        return kTextIn;
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case 29: // effGetProgramNameIndexed
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    case effShellGetNextPlugin:
        return kTextOut;
    case effEditGetRect:
        return kRectOut;
    case effGetChunk:
        return kChunkOut;
    case effSetChunk:
        return kChunkIn;
    case effEditOpen:
        return kWindow;
    default:
        return kRefuse; // with a pointer; requests without one travel as kNone
    }
}

constexpr DataKind CallbackData(VstInt32 opcode) {
    switch (opcode) {
    case audioMasterCanDo:
        return kTextIn;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        return kTextOut;
    case audioMasterGetTime:
        return kTimeOut;
    case audioMasterGetDirectory:
        return kTextAnswer;
    default:
        return kRefuse; // with a pointer (file selectors, events, windows): not supported
    }
}

// A parameter change or an editor size the plug-in reported outside a request; a slot is
// readable once its serial is the claim it was written under plus one.
struct QueuedReport {
    std::atomic<std::uint32_t> serial;
    VstInt32 opcode; // audioMasterAutomate or audioMasterSizeWindow
    VstInt32 index;
    std::int64_t value;
    float opt;
    std::int32_t reserved;
};

// The memory both processes map. The wake-up bytes order the audio fields: the player writes the
// request fields before its byte, the host program the outputs before its answer byte.
struct SharedBlock {
    std::uint32_t magic;
    std::uint32_t version;

    // --- one block (player, before the wake-up) ---
    VstInt32 frames;
    VstInt32 inputs;  // channels filled in `in`
    VstInt32 outputs; // channels the player takes from `out`
    VstInt32 reserved0;
    // The rate and block size of effSetBlockSizeAndSampleRate, sent before the block when they
    // changed; a new rate with the plug-in switched off and on around it when rateSerial changed.
    float blockRate;
    VstInt32 blockFrames;
    float pendingRate;
    std::uint32_t rateSerial;
    // The answers of audioMasterGetSampleRate, audioMasterGetBlockSize and audioMasterGetTime on
    // the plug-in's other threads.
    float hostSampleRate;
    VstInt32 hostBlockSize;
    VstInt32 hostVersion;
    VstInt32 reserved1;
    VstTimeInfo time;

    // --- reports of the plug-in (host program's threads) ---
    std::atomic<std::uint32_t> reportClaims;
    std::uint32_t reserved2;
    QueuedReport reports[kAutomateSlots];

    // --- samples ---
    alignas(64) float in[kMaxChannels][kMaxFrames];
    alignas(64) float out[kMaxChannels][kMaxFrames];
};

// A PE file's machine: 0x8664 for x86-64, 0x14c for 32-bit x86; 0 when the bytes are no PE
// image. `size` bytes of the file's start (the first 4096 are enough for every header).
inline std::uint16_t PeMachine(const unsigned char* bytes, std::size_t size) {
    if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        return 0;
    const std::uint32_t at = bytes[0x3C] | (bytes[0x3D] << 8) | (bytes[0x3E] << 16) |
                             (static_cast<std::uint32_t>(bytes[0x3F]) << 24);
    if (at > size - 6 || bytes[at] != 'P' || bytes[at + 1] != 'E' || bytes[at + 2] != 0 ||
        bytes[at + 3] != 0)
        return 0;
    return static_cast<std::uint16_t>(bytes[at + 4] | (bytes[at + 5] << 8));
}

inline constexpr std::uint16_t kMachineX64 = 0x8664;
inline constexpr std::uint16_t kMachineI386 = 0x14C;

} // namespace orvanta::vst::hostprotocol
