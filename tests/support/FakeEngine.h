/*
 * Plays nothing and keeps the state of its tracks and streams in plain maps. Opening a path copies
 * its scripted track to a new handle; a reverse or tempo stage copies the track of its source and
 * remembers the link, so that freeing the last stage can walk back to the decoder. Output streams
 * live in a map of their own, and calls that look only among the tracks refuse them. Where a call
 * is logged, that comes before its handle is checked, so a refused call shows in the log too;
 * const queries leave no entry.
 */
#pragma once
// A recording fake of the engine for window and pipeline tests: every call is logged as text,
// sources are scripted per path, slides finish at once (or never, when asked), and the data of a
// tempo channel comes from a byte vector or a script of read results.

#include "engine/Engine.h"

#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orvanta::testing {

using namespace orvanta::engine;

struct FakeTrack {
    std::uint32_t frequency = 44100;
    std::uint32_t channels = 2;
    std::uint32_t extraFlags = 0;   // e.g. flags::Sample8Bits
    std::vector<std::uint8_t> data; // what the tempo channel delivers
    // Changes only what channelGetLength reports: reading still ends at data.size().
    std::uint64_t length = 0;       // bytes; 0 = data.size()
};

class FakeEngine : public Engine {
public:
    // --- script ---
    std::map<std::string, FakeTrack> files;   // opened by streamCreateFile / streamCreateUrl
    std::map<std::string, FakeTrack> modules; // opened by musicLoad
    // Each read of a known track takes one entry, ahead of data and without moving the position;
    // once the script is used up, reads go on from data.
    std::deque<std::int32_t> readScript;      // when not empty, getData returns these counts
    std::uint32_t versionValue = 0x02040100;
    std::uint32_t fxVersionValue = 0x02040100;
    bool initResult = true;
    // Even when false, the slide call returns true and channelIsSliding answers false.
    bool slidesFinish = true; // false: a slide leaves the attribute where it was
    std::map<std::string, std::vector<AddInFormat>> addIns; // path -> formats
    bool failStreamCreate = false;
    // Why a path that is in neither map fails to open (FileOpen when not named here).
    std::map<std::string, ErrorCode> openErrors;

    // --- record ---
    std::vector<std::string> calls;
    // An attribute that was never written has no entry, and reading it fails. Entries outlive
    // streamFree, so a test can still look at the final values.
    std::map<std::pair<Handle, Attribute>, float> attributes;
    std::map<Handle, ActiveState> states;
    // Starts from 0 for each handle, not from the flags the source was opened with.
    std::map<Handle, std::uint32_t> channelFlagValues;
    std::map<Handle, std::uint64_t> positions;
    std::map<Handle, std::pair<std::uint64_t, std::uint64_t>> loopRegions;
    std::map<Option, std::uint32_t> options;
    Handle lastTempo = 0, lastReverse = 0, lastDecoder = 0, lastStream = 0;
    // The fake never calls this itself; a test that wants the program's sound calls it with
    // lastUser, as a device would.
    StreamProc lastProc = nullptr;
    void* lastUser = nullptr;

    // Matches the start of the logged text, so the prefix decides how strict the test is:
    // "streamCreate" also finds streamCreateFile and streamCreateUrl, while "streamCreate(" finds
    // only the output stream. In the same way "channelPlay(10" matches "channelPlay(100,1)"; end
    // the argument with its comma to pin it.
    bool called(const std::string& prefix) const {
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    std::size_t count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    std::uint32_t version() const override { return versionValue; }
    std::uint32_t fxVersion() const override { return fxVersionValue; }
    bool init(int device, std::uint32_t rate) override {
        log("init", device, rate);
        return initResult;
    }
    bool getInfo(EngineInfo& info) const override {
        info = EngineInfo{};
        return true;
    }
    bool setOption(Option option, std::uint32_t value) override {
        log("setOption", static_cast<int>(option), value);
        options[option] = value;
        return true;
    }
    std::uint32_t getOption(Option option) const override {
        auto it = options.find(option);
        return it == options.end() ? 0 : it->second;
    }
    // Only logged: tracks, streams and records stay as they were, for the test to inspect.
    bool free() override {
        log("free");
        return true;
    }

    Handle pluginLoad(const std::string& path) override {
        log("pluginLoad", path);
        // A name matches as the end of the path, so "a.so" serves "/plugins/a.so" wherever the
        // folder is. The size check comes first because the subtraction would wrap for a path
        // shorter than the name, and compare throws on a start beyond the end. If several names
        // fit, the first in map order wins.
        for (const auto& [name, formats] : addIns)
            if (path.size() >= name.size() &&
                path.compare(path.size() - name.size(), name.size(), name) == 0) {
                Handle h = next_++;
                loadedAddIns_[h] = formats;
                return h;
            }
        return 0;
    }
    bool pluginGetInfo(Handle plugin, std::vector<AddInFormat>& formats) const override {
        auto it = loadedAddIns_.find(plugin);
        if (it == loadedAddIns_.end())
            return false;
        formats = it->second;
        return true;
    }

    Handle streamCreateFile(const std::string& path, std::uint64_t, std::uint64_t,
                            std::uint32_t flags) override {
        log("streamCreateFile", path, hex(flags));
        return openFrom(files, path, flags);
    }
    Handle streamCreateUrl(const std::string& url, std::uint32_t, std::uint32_t flags) override {
        log("streamCreateUrl", url, hex(flags));
        return openFrom(files, url, flags);
    }
    // Looks in modules only, so a path listed just in files fails here. The frequency is logged,
    // but the track keeps its own.
    Handle musicLoad(const std::string& path, std::uint64_t, std::uint64_t, std::uint32_t flags,
                     std::uint32_t frequency) override {
        log("musicLoad", path, hex(flags), frequency);
        return openFrom(modules, path, flags);
    }
    Handle reverseCreate(Handle source, float blockSeconds, std::uint32_t flags) override {
        log("reverseCreate", source, blockSeconds, hex(flags));
        if (!tracks_.count(source))
            return 0;
        lastReverse = next_++;
        // The stage gets its own copy of the data and, since positions go by handle, its own
        // position: reading it does not advance the source. Inserting into a std::map leaves
        // references to other entries valid, so both lookups can stand in one statement.
        tracks_[lastReverse] = tracks_[source];
        sources_[lastReverse] = source;
        return lastReverse;
    }
    Handle tempoCreate(Handle source, std::uint32_t flags) override {
        log("tempoCreate", source, hex(flags));
        if (!tracks_.count(source))
            return 0;
        lastTempo = next_++;
        tracks_[lastTempo] = tracks_[source];
        sources_[lastTempo] = source;
        return lastTempo;
    }
    // Only the open calls set this. A stage or stream that could not be created returns 0 and
    // leaves the code of the last open.
    ErrorCode errorGetCode() const override { return lastError_; }
    Handle tempoGetSource(Handle tempo) const override {
        auto it = sources_.find(tempo);
        return it == sources_.end() ? 0 : it->second;
    }
    std::int32_t channelGetData(Handle channel, void* buffer, std::uint32_t length) override {
        // Answered before the length is noted, so these queries do not show up in reads.
        if (buffer == nullptr && length == kDataAvailable && streams_.count(channel))
            return unheard; // what the output stream holds that was not heard yet
        reads.push_back(length);
        if (!tracks_.count(channel))
            return -1;
        if (!readScript.empty()) {
            std::int32_t n = readScript.front();
            readScript.pop_front();
            // The count is not clipped to length, so a script must stay within the buffer its
            // caller passes. Zero and negative counts are returned as they are and leave the
            // buffer untouched.
            if (n > 0)
                std::memset(buffer, 0x11, static_cast<std::size_t>(n));
            return n;
        }
        const FakeTrack& t = tracks_[channel];
        std::uint64_t& pos = positions[channel];
        // Also covers a position set past the end, for which the subtraction below would wrap.
        // With 10 bytes of data and reads of 8, the results are 8, 2 and then -1; a track without
        // data gives -1 at once.
        if (pos >= t.data.size())
            return -1;
        const std::size_t n = std::min<std::size_t>(length, t.data.size() - pos);
        std::memcpy(buffer, t.data.data() + pos, n);
        pos += n;
        return static_cast<std::int32_t>(n);
    }
    std::vector<std::uint32_t> reads;
    std::int32_t unheard = 0;

    Handle streamCreate(std::uint32_t frequency, std::uint32_t channels, std::uint32_t flags,
                        StreamProc proc, void* user) override {
        log("streamCreate", frequency, channels, flags);
        // Leaves before anything is recorded, so lastStream, lastProc and lastUser still describe
        // the stream before.
        if (failStreamCreate)
            return 0;
        lastStream = next_++;
        streams_[lastStream] = {frequency, channels};
        lastProc = proc;
        lastUser = user;
        states[lastStream] = ActiveState::Stopped;
        // Volume and frequency are readable from the start, unlike those of a track, which has no
        // attributes until one is set.
        attributes[{lastStream, Attribute::Volume}] = 1.0f;
        attributes[{lastStream, Attribute::Frequency}] = static_cast<float>(frequency);
        return lastStream;
    }
    bool streamFlush(Handle stream) override {
        log("streamFlush", stream);
        return streams_.count(stream) > 0;
    }
    bool streamUpdate(Handle stream) override {
        log("streamUpdate", stream);
        return streams_.count(stream) > 0;
    }
    bool streamFree(Handle handle) override {
        log("streamFree", handle);
        if (streams_.erase(handle))
            return true;
        if (!tracks_.count(handle))
            return false;
        // a stage frees its sources with it
        for (Handle h = handle; h != 0;) {
            // With decoder 100, reverse 101 and tempo 102, freeing 102 erases 102, 101 and 100,
            // while freeing 100 leaves the two stages with their copies. The links in sources_
            // stay, so the walk also gets past a stage that was freed earlier.
            tracks_.erase(h);
            auto it = sources_.find(h);
            h = it == sources_.end() ? 0 : it->second;
        }
        return true;
    }
    bool channelGetInfo(Handle channel, ChannelInfo& info) const override {
        auto it = tracks_.find(channel);
        if (it != tracks_.end()) {
            info.frequency = it->second.frequency;
            info.channels = it->second.channels;
            // Only the scripted flags are reported, not those passed when opening.
            info.flags = it->second.extraFlags;
            return true;
        }
        auto s = streams_.find(channel);
        if (s == streams_.end())
            return false;
        info.frequency = s->second.first;
        info.channels = s->second.second;
        info.flags = 0;
        return true;
    }
    std::uint64_t channelGetLength(Handle channel) const override {
        auto it = tracks_.find(channel);
        if (it == tracks_.end())
            return kUnknownLength;
        return it->second.length ? it->second.length : it->second.data.size();
    }
    std::uint64_t channelGetPosition(Handle channel) const override {
        auto it = positions.find(channel);
        return tracks_.count(channel) ? (it == positions.end() ? 0 : it->second) : kUnknownLength;
    }
    bool channelSetPosition(Handle channel, std::uint64_t position) override {
        log("channelSetPosition", channel, position);
        if (!tracks_.count(channel))
            return false;
        // Not checked against the length; a position past the data makes the next unscripted read
        // return -1.
        positions[channel] = position;
        return true;
    }
    bool channelSetLoopRegion(Handle channel, std::uint64_t start, std::uint64_t end) override {
        log("channelSetLoopRegion", channel, start, end);
        if (!tracks_.count(channel))
            return false;
        // Recorded only: reads run on to the end of the data and do not loop.
        loopRegions[channel] = {start, end};
        return true;
    }
    double channelBytes2Seconds(Handle channel, std::uint64_t bytes) const override {
        ChannelInfo info;
        if (!channelGetInfo(channel, info) || bytes == kUnknownLength)
            return -1;
        // Counts two bytes a sample whatever extraFlags holds: 176400 bytes of 44100 Hz stereo are
        // 1 second.
        return static_cast<double>(bytes) / (info.frequency * info.channels * 2.0);
    }
    std::uint64_t channelSeconds2Bytes(Handle channel, double seconds) const override {
        ChannelInfo info;
        if (!channelGetInfo(channel, info))
            return kUnknownLength;
        // The cast cuts to whole frames before the frame size is applied, so the result cannot
        // fall inside a frame. For 0.0001 s of 44100 Hz stereo, 4.41 becomes 4 frames, 16 bytes;
        // cutting last would give 17.
        return static_cast<std::uint64_t>(seconds * info.frequency) * info.channels * 2;
    }
    std::uint32_t channelFlags(Handle channel, std::uint32_t value, std::uint32_t mask) override {
        log("channelFlags", channel, hex(value), hex(mask));
        if (!tracks_.count(channel))
            return ~0u;
        auto& f = channelFlagValues[channel];
        // Only the bits in mask change: 0x5 with value 0x2 and mask 0x3 becomes 0x6. A mask of 0
        // just reads the flags.
        f = (f & ~mask) | (value & mask);
        return f;
    }
    bool channelPlay(Handle stream, bool restart) override {
        log("channelPlay", stream, restart);
        return setState(stream, ActiveState::Playing);
    }
    bool channelPause(Handle stream) override {
        log("channelPause", stream);
        return setState(stream, ActiveState::Paused);
    }
    bool channelStop(Handle stream) override {
        log("channelStop", stream);
        return setState(stream, ActiveState::Stopped);
    }
    ActiveState channelIsActive(Handle stream) const override {
        // A freed stream keeps its entry in states, so its presence in streams_ has to be checked
        // as well.
        auto it = states.find(stream);
        return it == states.end() || !streams_.count(stream) ? ActiveState::Stopped : it->second;
    }
    bool channelSetAttribute(Handle channel, Attribute attribute, float value) override {
        log("channelSetAttribute", channel, static_cast<int>(attribute), value);
        if (!exists(channel))
            return false;
        attributes[{channel, attribute}] = value;
        return true;
    }
    bool channelGetAttribute(Handle channel, Attribute attribute, float& value) const override {
        auto it = attributes.find({channel, attribute});
        if (!exists(channel) || it == attributes.end())
            return false;
        value = it->second;
        return true;
    }
    bool channelSlideAttribute(Handle channel, Attribute attribute, float target,
                               std::uint32_t ms) override {
        log("channelSlideAttribute", channel, static_cast<int>(attribute), target, ms);
        if (!exists(channel))
            return false;
        // The duration is only logged; the target is in place when the call returns.
        if (slidesFinish)
            attributes[{channel, attribute}] = target;
        return true;
    }
    bool channelIsSliding(Handle, Attribute) const override { return false; }
    Handle channelSetDsp(Handle channel, DspProc, void*, int priority) override {
        log("channelSetDsp", channel, priority);
        return tracks_.count(channel) ? next_++ : 0;
    }
    bool channelRemoveDsp(Handle channel, Handle dsp) override {
        log("channelRemoveDsp", channel, dsp);
        return false;
    }
    Handle channelSetFx(Handle channel, EffectType type, int priority) override {
        log("channelSetFx", channel, hex(static_cast<std::uint32_t>(type)), priority);
        return tracks_.count(channel) ? next_++ : 0;
    }
    bool channelRemoveFx(Handle channel, Handle fx) override {
        log("channelRemoveFx", channel, fx);
        return false;
    }
    bool fxSetParameters(Handle fx, const EffectParams& params) override {
        log("fxSetParameters", fx);
        // Appended, not replaced, because fxGetParameters searches this list and a test may check
        // the order of the writes.
        fxParams.emplace_back(fx, params);
        return fx != 0;
    }
    // Gives back what was last written to that effect (for the equaliser, to that band).
    bool fxGetParameters(Handle fx, EffectParams& params) const override {
        if (fx == 0)
            return false;
        // Runs from the newest write back, so the first match is the current value.
        for (auto it = fxParams.rbegin(); it != fxParams.rend(); ++it) {
            // The caller chooses what to read by the kind of parameters it passes in; writes of
            // another kind are passed over.
            if (it->first != fx || it->second.index() != params.index())
                continue;
            const auto* band = std::get_if<PeakEqParams>(&params);
            // The kinds were found equal above, so this std::get cannot throw.
            if (band && std::get<PeakEqParams>(it->second).band != band->band)
                continue;
            params = it->second;
            return true;
        }
        // Nothing written yet still counts as success, and params stays as the caller filled it.
        return true;
    }
    std::vector<std::pair<Handle, EffectParams>> fxParams; // every parameter write, in order

private:
    // Arguments are joined by commas in stream format: a bool prints as 1 or 0 and 1.0f as "1", as
    // in "channelPlay(100,1)". Tests compare this text, so a change of format or argument order
    // breaks them.
    template <typename... Args> void log(const std::string& name, const Args&... args) {
        std::ostringstream out;
        out << name << "(";
        bool first = true;
        ((out << (first ? "" : ",") << args, first = false), ...);
        out << ")";
        calls.push_back(out.str());
    }
    static std::string hex(std::uint32_t v) {
        // A stream of its own keeps std::hex from carrying over to the decimal arguments in log.
        std::ostringstream out;
        out << "0x" << std::hex << v;
        return out.str();
    }
    Handle openFrom(const std::map<std::string, FakeTrack>& from, const std::string& path,
                    std::uint32_t) {
        auto it = from.find(path);
        if (it == from.end()) {
            auto why = openErrors.find(path);
            // A failed open sets the code but leaves lastDecoder at the last source that did open.
            lastError_ = why == openErrors.end() ? ErrorCode::FileOpen : why->second;
            return 0;
        }
        lastError_ = ErrorCode::Ok;
        lastDecoder = next_++;
        tracks_[lastDecoder] = it->second;
        return lastDecoder;
    }
    bool setState(Handle stream, ActiveState state) {
        // Only output streams can play, pause or stop; a decoder handle is refused.
        if (!streams_.count(stream))
            return false;
        states[stream] = state;
        return true;
    }
    bool exists(Handle h) const { return tracks_.count(h) || streams_.count(h); }

    ErrorCode lastError_ = ErrorCode::Ok;
    // One counter serves add-ins, tracks, streams, DSPs and effects, so a handle of one kind is
    // not found among another's. Freed numbers are not given out again, which keeps leftover
    // records from being taken for a new handle's. 0 is left to mean failure.
    Handle next_ = 100;
    std::map<Handle, FakeTrack> tracks_;
    std::map<Handle, Handle> sources_;
    std::map<Handle, std::pair<std::uint32_t, std::uint32_t>> streams_;
    std::map<Handle, std::vector<AddInFormat>> loadedAddIns_;
};

} // namespace orvanta::testing
