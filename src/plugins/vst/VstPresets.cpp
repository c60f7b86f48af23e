// Program files: the current program of a plug-in in the interface's program-file form, either as
// a list of parameter values (fxMagic FxCk) or as the plug-in's own chunk (FPCh). Every field is
// big-endian.
#include "platform/AtomicFile.h"
#include "platform/BoundedRead.h"
#include "platform/ForeignCall.h"
#include "plugins/vst/VstHostComponent.h"
#include "plugins/vst/VstMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace orvanta::vst {

namespace {

constexpr std::size_t kHeaderBytes = 56;
constexpr std::size_t kChunkHeaderBytes = 60;
constexpr std::size_t kNameField = 28;
constexpr std::size_t kNameChars = 26;
// Larger than any plug-in state worth keeping; a chunk size beyond it is a broken answer.
constexpr VstIntPtr kMaxChunkBytes = 256 * 1024 * 1024;
// The most parameter values a file may send; the plug-in's own count limits them further.
constexpr std::int32_t kMaxFileParams = 1 << 20;
// The plug-in faulted, or handed over a chunk of no sensible size.
constexpr const char* kPresetFailed = "preset could not be exchanged with the plugin";

void putBig32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

std::uint32_t getBig32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::string header(std::int32_t fxMagic, std::uint32_t byteSize, std::int32_t uniqueId,
                   std::int32_t version, std::int32_t numParams, const std::string& name) {
    std::string out;
    putBig32(out, static_cast<std::uint32_t>(FourCharCode("CcnK")));
    putBig32(out, byteSize);
    putBig32(out, static_cast<std::uint32_t>(fxMagic));
    putBig32(out, 1);
    putBig32(out, static_cast<std::uint32_t>(uniqueId));
    putBig32(out, static_cast<std::uint32_t>(version));
    putBig32(out, static_cast<std::uint32_t>(numParams));
    std::array<char, kNameField> field{};
    std::memcpy(field.data(), name.data(), std::min(name.size(), kNameChars));
    out.append(field.data(), field.size());
    return out;
}

std::string readAll(std::istream& stream) {
    stream.clear();
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    // No program of a plug-in is this large: such a file is not read into memory at all.
    if (size > static_cast<std::streamoff>(kMaxChunkBytes + kChunkHeaderBytes))
        throw VstError(kPresetFailed);
    stream.seekg(0);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace

void TVstPlugIn::SavePresetToStream(std::ostream& stream) {
    AEffect* effect = Effect();
    if (!effect)
        return;
    stream.seekp(0);
    VstInt32 version = 0;
    platform::GuardedCall([&] { version = effect->version; });
    const VstInt32 params = std::max(numParams(), 0);

    std::string out;
    if (HasOption(effFlagsProgramChunks)) {
        void* data = nullptr;
        const VstIntPtr size = VstDispatch(effGetChunk, 1, 0, &data);
        if (size < 0 || size > kMaxChunkBytes || (size > 0 && !data))
            throw VstError(kPresetFailed);
        out = header(FourCharCode("FPCh"), static_cast<std::uint32_t>(52 + size), UniqueID(),
                     version, params, ProgramName());
        putBig32(out, static_cast<std::uint32_t>(size));
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(size));
        if (size > 0 &&
            !platform::GuardedCall([&] { std::memcpy(out.data() + at, data, out.size() - at); }))
            throw VstError(kPresetFailed);
    } else {
        setProgramNr(ProgramNr());
        out = header(FourCharCode("FxCk"), static_cast<std::uint32_t>(48 + 4 * params), UniqueID(),
                     version, params, ProgramName());
        for (VstInt32 i = 0; i < params; ++i) {
            float value = 0.0f;
            if (!platform::GuardedCall([&] { value = GetParameter(i); }))
                throw VstError(kPresetFailed);
            putBig32(out, std::bit_cast<std::uint32_t>(value));
        }
    }
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!stream)
        throw VstError("preset file cannot be written");
}

void TVstPlugIn::LoadPresetFromStream(std::istream& stream) {
    if (!Effect())
        return;
    const std::string file = readAll(stream);
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const bool parameterForm = file.size() > 9 && file[9] == 'x';
    const std::size_t headerBytes = parameterForm ? kHeaderBytes : kChunkHeaderBytes;
    // A file too short to hold its header names no plug-in, so it is not this plug-in's either.
    if (file.size() < headerBytes || static_cast<VstInt32>(getBig32(bytes + 16)) != UniqueID())
        throw VstError(kPresetNotForPlugin);
    const std::string name(file.data() + 28, strnlen(file.data() + 28, kNameField));

    if (!parameterForm) {
        setProgramName(name);
        // Everything after the chunk size field is the chunk, whatever that field says.
        std::string chunk = file.substr(kChunkHeaderBytes);
        VstDispatch(effSetChunk, 1, static_cast<VstIntPtr>(chunk.size()), chunk.data());
        return;
    }

    VstPatchChunkInfo info{};
    info.version = 1;
    info.pluginUniqueID = UniqueID();
    platform::GuardedCall([&] { info.pluginVersion = Effect()->version; });
    const VstInt32 own = std::max(numParams(), 0);
    info.numElements = own;
    VstDispatch(effBeginLoadProgram, 0, 0, &info);
    setProgramName(name);

    // Only indices the plug-in has get a value, and only values the file really holds.
    const std::int32_t listed =
        std::clamp(static_cast<std::int32_t>(getBig32(bytes + 24)), 0, kMaxFileParams);
    const std::size_t held = (file.size() - kHeaderBytes) / 4;
    const auto count = static_cast<std::int32_t>(
        std::min<std::int64_t>({listed, own, static_cast<std::int64_t>(held)}));
    for (std::int32_t i = 0; i < count; ++i) {
        const float value =
            std::bit_cast<float>(getBig32(bytes + kHeaderBytes + 4 * static_cast<std::size_t>(i)));
        if (!platform::GuardedCall([&] { SetParameter(i, value); }))
            throw VstError(kPresetFailed);
    }
}

void TVstPlugIn::SavePreset(const std::string& fileName) {
    // Built in memory first, then put in place whole: a plug-in that fails half way must not
    // leave the previous state file truncated.
    std::ostringstream out;
    SavePresetToStream(out);
    std::string error;
    if (!platform::writeFileAtomically(fileName, out.str(), error))
        throw VstError(error);
}

void TVstPlugIn::LoadPreset(const std::string& fileName) {
    // Only a regular file of a program's size: a FIFO or a device at the name must not stall
    // the start or fill the memory.
    std::string bytes;
    switch (platform::readRegularFile(
        fileName, static_cast<std::size_t>(kMaxChunkBytes) + kChunkHeaderBytes, bytes)) {
    case platform::BoundedRead::Read:
        break;
    case platform::BoundedRead::Missing:
        throw VstError(kPresetMissing);
    case platform::BoundedRead::TooLarge:
        throw VstError(kPresetFailed);
    case platform::BoundedRead::NotRegular:
    case platform::BoundedRead::Failed:
        throw VstError("preset file cannot be read");
    }
    std::istringstream in(std::move(bytes));
    LoadPresetFromStream(in);
}

} // namespace orvanta::vst
