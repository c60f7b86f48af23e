// Program files: the current program of a plug-in in the interface's program-file form, either as
// a list of parameter values (fxMagic FxCk) or as the plug-in's own chunk (FPCh). Bank files:
// every program of the plug-in, either as one program record after another (FxBk) or as the
// plug-in's bank chunk (FBCh). Every field is big-endian.
#include "platform/AtomicFile.h"
#include "platform/BoundedRead.h"
#include "platform/ForeignCall.h"
#include "plugins/vst/VstHostComponent.h"
#include "plugins/vst/VstMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

namespace orvanta::vst {

namespace {

constexpr std::size_t kHeaderBytes = 56;
constexpr std::size_t kChunkHeaderBytes = 60;
constexpr std::size_t kNameField = 28;
constexpr std::size_t kNameChars = 26;
// A bank's header: the program header's first 24 bytes, the program count, the current program
// (version 2) and reserved bytes up to 156; the bank chunk form adds its size field.
constexpr std::size_t kBankHeaderBytes = 156;
constexpr std::size_t kBankChunkHeaderBytes = 160;
constexpr std::size_t kBankReserved = 128;
// Larger than any plug-in state worth keeping; a chunk size beyond it is a broken answer.
constexpr VstIntPtr kMaxChunkBytes = 256 * 1024 * 1024;
// The most parameter values a file may send; the plug-in's own count limits them further.
constexpr std::int32_t kMaxFileParams = 1 << 20;
// The most programs a bank is written or read with.
constexpr std::int32_t kMaxBankPrograms = 4096;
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

// The program record of the parameter form: header and values.
std::string programRecord(std::int32_t uniqueId, std::int32_t version, const std::string& name,
                          const std::vector<float>& values) {
    const auto count = static_cast<std::int32_t>(values.size());
    std::string out = header(FourCharCode("FxCk"), static_cast<std::uint32_t>(48 + 4 * count),
                             uniqueId, version, count, name);
    for (float v : values)
        putBig32(out, std::bit_cast<std::uint32_t>(v));
    return out;
}

std::string bankHeader(std::int32_t fxMagic, std::uint32_t byteSize, std::int32_t uniqueId,
                       std::int32_t version, std::int32_t numPrograms, std::int32_t current) {
    std::string out;
    putBig32(out, static_cast<std::uint32_t>(FourCharCode("CcnK")));
    putBig32(out, byteSize);
    putBig32(out, static_cast<std::uint32_t>(fxMagic));
    putBig32(out, 2); // version 2: the current program follows the count
    putBig32(out, static_cast<std::uint32_t>(uniqueId));
    putBig32(out, static_cast<std::uint32_t>(version));
    putBig32(out, static_cast<std::uint32_t>(numPrograms));
    putBig32(out, static_cast<std::uint32_t>(current));
    out.append(kBankReserved - 4, '\0');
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
    // A file too short for its header was cut off: saying it belongs to another plug-in would
    // send the user looking in the wrong place.
    if (file.size() < headerBytes)
        throw VstError(kPresetDamaged);
    if (static_cast<VstInt32>(getBig32(bytes + 16)) != UniqueID())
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

void TVstPlugIn::SaveBankToStream(std::ostream& stream) {
    AEffect* effect = Effect();
    if (!effect)
        return;
    stream.seekp(0);
    VstInt32 version = 0;
    platform::GuardedCall([&] { version = effect->version; });
    const VstInt32 programs = std::clamp(numPrograms(), 0, kMaxBankPrograms);
    const VstInt32 params = std::max(numParams(), 0);
    const VstInt32 current = ProgramNr();

    std::string out;
    if (HasOption(effFlagsProgramChunks)) {
        void* data = nullptr;
        const VstIntPtr size = VstDispatch(effGetChunk, 0, 0, &data); // 0: the whole bank
        if (size < 0 || size > kMaxChunkBytes || (size > 0 && !data))
            throw VstError(kPresetFailed);
        out = bankHeader(FourCharCode("FBCh"), static_cast<std::uint32_t>(152 + size), UniqueID(),
                         version, programs, current);
        putBig32(out, static_cast<std::uint32_t>(size));
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(size));
        if (size > 0 &&
            !platform::GuardedCall([&] { std::memcpy(out.data() + at, data, out.size() - at); }))
            throw VstError(kPresetFailed);
    } else {
        const std::size_t record = kHeaderBytes + 4 * static_cast<std::size_t>(params);
        if (static_cast<std::uint64_t>(programs) * record >
            static_cast<std::uint64_t>(kMaxChunkBytes))
            throw VstError(kPresetFailed);
        out = bankHeader(FourCharCode("FxBk"),
                         static_cast<std::uint32_t>(kBankHeaderBytes - 8 +
                                                    static_cast<std::size_t>(programs) * record),
                         UniqueID(), version, programs, current);
        std::vector<float> values(static_cast<std::size_t>(params));
        bool ok = true;
        for (VstInt32 p = 0; p < programs && ok; ++p) {
            setProgramNr(p);
            for (VstInt32 i = 0; i < params && ok; ++i)
                ok = platform::GuardedCall(
                    [&] { values[static_cast<std::size_t>(i)] = GetParameter(i); });
            out += programRecord(UniqueID(), version, ProgramName(), values);
        }
        setProgramNr(current); // the plug-in ends on the program it was on
        if (!ok)
            throw VstError(kPresetFailed);
    }
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!stream)
        throw VstError("preset file cannot be written");
}

void TVstPlugIn::LoadBankFromStream(std::istream& stream) {
    if (!Effect())
        return;
    const std::string file = readAll(stream);
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const bool parameterForm = file.size() > 9 && file[9] == 'x';
    if (file.size() < (parameterForm ? kBankHeaderBytes : kBankChunkHeaderBytes))
        throw VstError(kPresetDamaged);
    if (static_cast<VstInt32>(getBig32(bytes + 16)) != UniqueID())
        throw VstError(kPresetNotForPlugin);
    const auto fileVersion = static_cast<std::int32_t>(getBig32(bytes + 12));
    const auto current = static_cast<std::int32_t>(getBig32(bytes + 28));

    if (!parameterForm) {
        // Everything after the chunk size field is the bank's chunk, as with a program chunk.
        std::string chunk = file.substr(kBankChunkHeaderBytes);
        VstDispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data());
    } else {
        // Only programs and parameters the plug-in has, and only records the file really holds;
        // a record of another plug-in inside the bank ends the reading there.
        const VstInt32 own = std::max(numPrograms(), 0);
        const VstInt32 ownParams = std::max(numParams(), 0);
        const std::int32_t listed =
            std::clamp(static_cast<std::int32_t>(getBig32(bytes + 24)), 0, kMaxBankPrograms);
        std::size_t at = kBankHeaderBytes;
        for (std::int32_t p = 0; p < std::min(listed, own); ++p) {
            if (file.size() - at < kHeaderBytes ||
                static_cast<VstInt32>(getBig32(bytes + at + 16)) != UniqueID())
                break;
            const std::int32_t values =
                std::clamp(static_cast<std::int32_t>(getBig32(bytes + at + 24)), 0, kMaxFileParams);
            const std::size_t held = (file.size() - at - kHeaderBytes) / 4;
            const auto count = static_cast<std::int32_t>(
                std::min<std::int64_t>({values, ownParams, static_cast<std::int64_t>(held)}));
            setProgramNr(p);
            setProgramName(
                std::string(file.data() + at + 28, strnlen(file.data() + at + 28, kNameField)));
            for (std::int32_t i = 0; i < count; ++i) {
                const float value = std::bit_cast<float>(
                    getBig32(bytes + at + kHeaderBytes + 4 * static_cast<std::size_t>(i)));
                if (!platform::GuardedCall([&] { SetParameter(i, value); }))
                    throw VstError(kPresetFailed);
            }
            at += kHeaderBytes + 4 * static_cast<std::size_t>(std::min<std::int64_t>(
                                         values, static_cast<std::int64_t>(held)));
        }
    }
    const VstInt32 programs = numPrograms();
    setProgramNr(fileVersion >= 2 && current >= 0 && current < programs ? current : 0);
}

void TVstPlugIn::SaveBank(const std::string& fileName) {
    std::ostringstream out;
    SaveBankToStream(out);
    std::string error;
    if (!platform::writeFileAtomically(fileName, out.str(), error))
        throw VstError(error);
}

namespace {
// A program or bank file chosen by the user, read whole within `limit` bytes; what stands at the
// name may be anything (a FIFO, a device), so only a regular file is read.
std::string readPresetFile(const std::string& fileName, std::size_t limit) {
    std::string bytes;
    switch (platform::readRegularFile(fileName, limit, bytes)) {
    case platform::BoundedRead::Read:
        return bytes;
    case platform::BoundedRead::Missing:
        throw VstError(kPresetMissing);
    case platform::BoundedRead::TooLarge:
        throw VstError(kPresetFailed);
    case platform::BoundedRead::NotRegular:
    case platform::BoundedRead::Failed:
        break;
    }
    throw VstError("preset file cannot be read");
}
} // namespace

void TVstPlugIn::LoadBank(const std::string& fileName) {
    // A bank holds its programs' records or one chunk: the chunk's bound covers either.
    std::istringstream in(
        readPresetFile(fileName, static_cast<std::size_t>(kMaxChunkBytes) + kChunkHeaderBytes * 2));
    LoadBankFromStream(in);
}

bool IsBankFile(const std::string& fileName) {
    // Only the header is looked at, and only in a regular file (a FIFO would block the open).
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return false;
    std::ifstream in(fileName, std::ios::binary);
    char magic[12] = {};
    in.read(magic, sizeof magic);
    const std::string_view fx(magic + 8, 4);
    return in.gcount() == 12 && (fx == "FxBk" || fx == "FBCh");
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
    std::istringstream in(
        readPresetFile(fileName, static_cast<std::size_t>(kMaxChunkBytes) + kChunkHeaderBytes));
    LoadPresetFromStream(in);
}

} // namespace orvanta::vst
