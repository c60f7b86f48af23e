#include "engine/output/OutputSystem.h"

#include "engine/Handles.h"
#include "engine/output/Mixer.h"
#include "engine/output/NullDevice.h"
#include "engine/output/OutputSystemProbe.h"
#include "engine/output/PulseDevice.h"
#include "engine/output/RtAudioDevice.h"
#include "engine/output/UserStream.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta::engine {

using output::Mixer;
using output::UserStream;

namespace {
constexpr std::uint32_t kDefaultRate = 44100;
constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 192000;
// How often the real output is tried again while the null device stands in for it.
constexpr auto kDeviceRetry = std::chrono::seconds(2);
// How long freeing a stream waits for a mix in progress; a device thread stuck longer than this
// is not waited for (the stream is then kept until stop()).
constexpr std::chrono::milliseconds kMixWait{250};
// How long the output keeps running after the last stream stopped playing (and the last slide
// ended) before it rests. Long enough that a pause followed by play, or the silence the device
// still holds, never meets a resting device; short enough that idling costs nothing.
constexpr auto kRestAfter = std::chrono::milliseconds(1000);
// How often the update thread looks while a flush is dropping a stream's old sound.
constexpr auto kFlushPoll = std::chrono::milliseconds(2);
// How long after a seek the device keeps its short latency before it may hold more again.
constexpr auto kHoldAfterSeek = std::chrono::milliseconds(1000);
// How long after a kick the update thread keeps to its period.
constexpr auto kActingSpell = std::chrono::milliseconds(1000);
// The longest the update thread waits between passes while streams play.
constexpr auto kLongestWait = std::chrono::milliseconds(250);

bool nullRequestedByEnvironment() {
    const char* value = std::getenv("ORVANTA_AUDIO");
    return value && std::strcmp(value, "null") == 0;
}

// A diagnostic for drop-out hunts: the output's counts on standard error when it closes.
bool statsRequestedByEnvironment() {
    const char* value = std::getenv("ORVANTA_AUDIO_STATS");
    return value && std::strcmp(value, "1") == 0;
}

bool isValidVolume(float v) {
    return v >= 0.0f && v <= 1.0f;
}

// The real outputs that may be opened. After a failure only the one that failed is tried
// again: falling through to another (a raw ALSA card) could take the card from the sound server
// when it comes back.
struct RealOutputs {
    bool pulse = true;
    bool rtAudio = true;
    int rtAudioApi = output::RtAudioDevice::kAnyApi;
};

// The sound server directly first; RtAudio's back ends (ALSA) where there is none.
std::unique_ptr<output::OutputDevice> startRealDevice(Mixer& mixer, const RealOutputs& allowed) {
    if (allowed.pulse) {
        auto device = std::make_unique<output::PulseDevice>(mixer);
        if (device->start())
            return device;
    }
    if (allowed.rtAudio) {
        auto device = std::make_unique<output::RtAudioDevice>(mixer, allowed.rtAudioApi);
        if (device->start())
            return device;
    }
    return nullptr;
}

// The outputs to try again after `device` failed.
RealOutputs sameKindAs(const output::OutputDevice& device) {
    RealOutputs again;
    if (const auto* real = dynamic_cast<const output::RtAudioDevice*>(&device)) {
        again.pulse = false;
        again.rtAudioApi = real->api();
    } else {
        again.rtAudio = false;
    }
    return again;
}
} // namespace

struct OutputSystem::Impl {
    explicit Impl(EngineOptions& o) : options(o) {}

    std::shared_ptr<UserStream> find(Handle h) const {
        auto it = streams.find(h);
        return it == streams.end() ? nullptr : it->second;
    }

    // Frees a stream that is already out of the map.
    void release(std::shared_ptr<UserStream> stream) {
        mixer->remove(stream.get());
        const bool unused = mixer->waitUntilUnused(kMixWait);
        stream->retire();
        if (!unused) {
            std::lock_guard lock(mutex);
            graveyard.push_back(std::move(stream));
        }
    }

    void kickUpdater() {
        {
            std::lock_guard lock(mutex);
            kick = true;
            lastKick = std::chrono::steady_clock::now();
        }
        wake.notify_one();
    }

    // One update pass: refills every playing stream, without the lock held while procedures
    // run (they may query the engine). Notes how long the emptiest ring can go on without the
    // next pass.
    void refillAll(std::vector<std::shared_ptr<UserStream>>& batch) {
        const std::uint64_t now = mixer->clock();
        double spare = kLongestWait.count() / 1000.0;
        for (auto& stream : batch) {
            stream->refill();
            // What the ring must still hold when the next pass comes: half of it, and at least
            // three update periods, as a busy machine may delay a pass by that much.
            const double keep =
                std::max(stream->ringSeconds(now) / 2, 3 * options.updatePeriodMs.load() / 1000.0);
            spare = std::min(spare, stream->heldSeconds(now) - keep);
        }
        spareSeconds = batch.empty() ? 0.0 : spare;
        batch.clear();
    }

    // The update period, or, while the output may hold more ahead (nobody is watching), longer
    // while every playing ring is well filled: a pass costs a wake-up of this thread whether it
    // makes 20 ms of sound or 200, so a long ring is refilled in fewer, larger passes. (The
    // player's heard position is the procedure's to tell, and it tells it on each pass: while
    // someone watches, passes keep to the period.) A ring the procedure could not fill (a network
    // stream still buffering) keeps the period. So does a while after each kick (play, a flush,
    // update): a listener is acting, and a procedure that put off work then (a control dragged,
    // remade at most so often) does it on a pass one period later, with the room a period leaves.
    std::chrono::milliseconds untilNeeded(std::chrono::milliseconds period) const {
        if (options.outputAheadMs.load() == 0 ||
            std::chrono::steady_clock::now() - lastKick < kActingSpell)
            return period;
        const auto spare = std::chrono::milliseconds(static_cast<long>(spareSeconds * 1000));
        return std::clamp(spare, period, std::max(period, kLongestWait));
    }

    // Whether the output has work: a stream plays, or one of its attributes slides (a slide is
    // timed by the mixer's clock, which runs only while the device does, so a fade started on a
    // paused or stopped stream must still reach its end).
    bool busy() const {
        const std::uint64_t now = mixer->clock();
        for (const auto& [handle, stream] : streams) {
            if (stream->state() == ActiveState::Playing || stream->volume().isSlidingAt(now) ||
                stream->frequency().isSlidingAt(now))
                return true;
        }
        return false;
    }

    std::uint64_t underflows() const {
        return pastUnderflows + (device ? device->underflows() : 0);
    }

    // The device holds as much as the engine's option allows. A longer hold starts only once
    // no seek has dropped the device's sound for a while, so a listener seeking around hears
    // each seek at once; a shorter one at once.
    void holdAsWanted(std::chrono::steady_clock::time_point now) {
        const std::uint32_t wanted = options.outputAheadMs.load();
        if (!device || wanted == heldAheadMs ||
            (wanted > heldAheadMs && now - lastDrop < kHoldAfterSeek))
            return;
        device->holdAhead(wanted);
        heldAheadMs = wanted;
    }

    void dropAhead() {
        std::lock_guard lock(mutex);
        lastDrop = std::chrono::steady_clock::now();
        if (!device || heldAheadMs == 0)
            return;
        device->dropAhead();
        heldAheadMs = 0;
    }

    void restDevice() {
        if (device && !resting) {
            device->rest();
            resting = true;
        }
    }

    void wakeDevice() {
        if (device && resting) {
            device->wake();
            resting = false;
        }
    }

    // Collects the playing streams; true when one of them is in the middle of a flush.
    bool collectPlaying(std::vector<std::shared_ptr<UserStream>>& batch) const {
        bool flushing = false;
        for (const auto& [handle, stream] : streams) {
            if (stream->state() == ActiveState::Playing) {
                batch.push_back(stream);
                flushing = flushing || stream->flushInProgress();
            }
        }
        return flushing;
    }

    // A device that went away mid-play: the mixer carries on on the null device, so the
    // streams keep their positions and the program keeps running. Every few seconds the real
    // output is tried again, so the sound comes back when its server does.
    void replaceFailedDevice() {
        const auto now = std::chrono::steady_clock::now();
        if (device && device->failed()) {
            retryOutputs = sameKindAs(*device);
            device->stop();
            pastUnderflows += device->underflows();
            device = std::make_unique<output::NullDevice>(*mixer);
            device->start();
            resting = false;
            heldAheadMs = 0;
            onFallback = true;
            nextRetry = now + kDeviceRetry;
            return;
        }
        if (!onFallback || now < nextRetry)
            return;
        nextRetry = now + kDeviceRetry;
        // one device thread at a time calls the mixer: the null device stops first
        device->stop();
        pastUnderflows += device->underflows();
        if (auto real = startRealDevice(*mixer, retryOutputs)) {
            device = std::move(real);
            onFallback = false;
        } else {
            device->start();
        }
        resting = false;
        heldAheadMs = 0;
    }

    // Refills the playing streams every update period. While nothing plays the device rests
    // and so does this thread, until a call that starts playing or sliding wakes it.
    void runUpdater() {
        pthread_setname_np(pthread_self(), "orvanta-update");
        std::vector<std::shared_ptr<UserStream>> batch;
        std::unique_lock lock(mutex);
        auto lastBusy = std::chrono::steady_clock::now();
        bool flushing = false;
        while (!quit) {
            const auto wakeUp = [this] { return quit || kick; };
            // While a flush drops the old sound the ring is refilled as soon as there is room,
            // so the new sound follows the fade-out without a gap.
            const auto period =
                flushing ? kFlushPoll
                         : untilNeeded(std::chrono::milliseconds(options.updatePeriodMs.load()));
            if (resting)
                wake.wait(lock, wakeUp);
            else
                wake.wait_for(lock, period, wakeUp);
            if (quit)
                break;
            kick = false;
            const auto now = std::chrono::steady_clock::now();
            if (busy()) {
                lastBusy = now;
                wakeDevice();
                replaceFailedDevice();
                holdAsWanted(now);
            } else if (now - lastBusy >= kRestAfter) {
                restDevice();
            }
            flushing = collectPlaying(batch);
            lock.unlock();
            refillAll(batch);
            lock.lock();
        }
    }

    EngineOptions& options;
    mutable std::mutex mutex; // streams, graveyard, device, the updater's flags
    std::map<Handle, std::shared_ptr<UserStream>> streams;
    std::vector<std::shared_ptr<UserStream>> graveyard;
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<output::OutputDevice> device;
    std::uint64_t pastUnderflows = 0; // of the devices replaced since start()
    bool onFallback = false;          // on the null device because the real one failed
    bool resting = false;             // the device rests because nothing plays
    RealOutputs retryOutputs;
    std::chrono::steady_clock::time_point nextRetry;
    std::atomic<bool> started{false};

    std::uint32_t heldAheadMs = 0; // what the device was last told to hold (0: its usual)
    std::chrono::steady_clock::time_point lastDrop; // the last seek's drop of the device's sound
    std::chrono::steady_clock::time_point lastKick; // the last play, flush or update
    std::thread updater;
    double spareSeconds = 0.0; // of the last pass: how long its emptiest ring could wait
    std::condition_variable wake;
    bool quit = false;
    bool kick = false;
};

OutputSystem::OutputSystem(EngineOptions& options) : impl_(std::make_unique<Impl>(options)) {}

OutputSystem::~OutputSystem() {
    stop();
}

bool OutputSystem::start(int device, std::uint32_t rate) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started.load())
        return false;
    if (device < -1 || device > 0)
        return false; // only the default and the null device exist
    rate = rate == 0 ? kDefaultRate : std::clamp(rate, kMinRate, kMaxRate);
    auto mixer = std::make_unique<Mixer>(rate);
    std::unique_ptr<output::OutputDevice> out;
    if (device == kNullDevice || nullRequestedByEnvironment()) {
        out = std::make_unique<output::NullDevice>(*mixer);
        if (!out->start())
            return false;
    } else {
        out = startRealDevice(*mixer, RealOutputs{});
        if (!out)
            return false;
    }
    impl_->mixer = std::move(mixer);
    impl_->device = std::move(out);
    impl_->heldAheadMs = 0;
    impl_->options.deviceRate.store(rate);
    impl_->quit = false;
    impl_->onFallback = false;
    impl_->resting = false;
    impl_->kick = false;
    impl_->pastUnderflows = 0;
    impl_->updater = std::thread([this] { impl_->runUpdater(); });
    impl_->started.store(true);
    return true;
}

void OutputSystem::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->started.load())
            return;
        impl_->quit = true;
    }
    impl_->wake.notify_one();
    if (impl_->updater.joinable())
        impl_->updater.join();
    std::map<Handle, std::shared_ptr<UserStream>> streams;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->device)
            impl_->device->stop();
        if (statsRequestedByEnvironment())
            std::fprintf(stderr, "orvanta: output %s: %llu device underflows, %llu starved\n",
                         impl_->device ? impl_->device->name().c_str() : "none",
                         static_cast<unsigned long long>(impl_->underflows()),
                         static_cast<unsigned long long>(impl_->mixer->starved()));
        impl_->device.reset();
        streams.swap(impl_->streams);
        impl_->graveyard.clear();
    }
    // No device thread and no update thread run any more: the streams can go at once.
    for (auto& [handle, stream] : streams)
        stream->retire();
    streams.clear();
    std::lock_guard lock(impl_->mutex);
    impl_->mixer.reset();
    impl_->started.store(false);
}

bool OutputSystem::isStarted() const {
    return impl_->started.load();
}

bool OutputSystem::info(EngineInfo& info) const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->started.load())
        return false;
    info = EngineInfo{};
    info.deviceRate = impl_->mixer->rate();
    info.latencyMs = impl_->device ? impl_->device->latencyMs() : 0;
    info.deviceName = impl_->device ? impl_->device->name() : "manual";
    info.deviceUnderflows = impl_->underflows();
    info.streamsStarved = impl_->mixer->starved();
    return true;
}

bool OutputSystem::ownsStream(Handle h) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->streams.count(h) != 0;
}

Handle OutputSystem::createStream(std::uint32_t frequency, std::uint32_t channels,
                                  std::uint32_t flags, StreamProc proc, void* user) {
    if (!proc || channels == 0 || channels > UserStream::kMaxChannels ||
        frequency < UserStream::kMinFrequency || frequency > UserStream::kMaxFrequency)
        return 0;
    std::lock_guard lock(impl_->mutex);
    if (!impl_->started.load())
        return 0;
    const Handle handle = allocateHandle();
    auto stream =
        std::make_shared<UserStream>(handle, frequency, channels, flags, proc, user,
                                     impl_->options.playbackBufferMs.load(), impl_->mixer->rate());
    if (!impl_->mixer->add(stream.get()))
        return 0;
    impl_->streams.emplace(handle, std::move(stream));
    return handle;
}

bool OutputSystem::freeStream(Handle h) {
    std::shared_ptr<UserStream> stream;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->streams.find(h);
        if (it == impl_->streams.end())
            return false;
        stream = std::move(it->second);
        impl_->streams.erase(it);
    }
    impl_->release(std::move(stream));
    return true;
}

bool OutputSystem::flush(Handle h) {
    std::shared_ptr<UserStream> stream;
    {
        std::lock_guard lock(impl_->mutex);
        stream = impl_->find(h);
    }
    if (!stream)
        return false;
    if (stream->requestFlush())
        impl_->dropAhead();
    impl_->kickUpdater(); // refill with the new data at once rather than next period
    return true;
}

void OutputSystem::wantedAheadChanged() {
    if (impl_->started.load())
        impl_->kickUpdater();
}

bool OutputSystem::update(Handle h) {
    if (!ownsStream(h))
        return false;
    impl_->kickUpdater();
    return true;
}

bool OutputSystem::getInfo(Handle h, ChannelInfo& info) const {
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    if (!stream)
        return false;
    info = stream->info();
    return true;
}

std::uint64_t OutputSystem::position(Handle h) const {
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    return stream ? stream->position() : kUnknownLength;
}

std::int64_t OutputSystem::unheard(Handle h) const {
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    return stream ? static_cast<std::int64_t>(stream->unheardBytes()) : -1;
}

bool OutputSystem::play(Handle h, bool restart) {
    std::shared_ptr<UserStream> stream;
    {
        std::lock_guard lock(impl_->mutex);
        stream = impl_->find(h);
    }
    if (!stream)
        return false;
    stream->play(restart);
    impl_->kickUpdater(); // fill the buffer now, not one period later
    return true;
}

bool OutputSystem::pause(Handle h) {
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    if (!stream)
        return false;
    stream->pause();
    return true;
}

bool OutputSystem::stopStream(Handle h) {
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    if (!stream)
        return false;
    stream->stop();
    return true;
}

ActiveState OutputSystem::isActive(Handle h) const {
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    return stream ? stream->reportedState() : ActiveState::Stopped;
}

namespace {
output::SlidingValue* attributeOf(UserStream& stream, Attribute attribute) {
    switch (attribute) {
    case Attribute::Frequency:
        return &stream.frequency();
    case Attribute::Volume:
        return &stream.volume();
    default:
        return nullptr;
    }
}

// The value an attribute may take, or false when it cannot take `value`.
bool acceptValue(const UserStream& stream, Attribute attribute, float& value) {
    if (attribute == Attribute::Frequency) {
        if (value == 0.0f) { // 0 is the stream's own rate
            value = static_cast<float>(stream.info().frequency);
            return true;
        }
        if (!(value >= 1.0f))
            return false;
        value = std::clamp(value, static_cast<float>(UserStream::kMinFrequency),
                           static_cast<float>(UserStream::kMaxFrequency));
        return true;
    }
    if (!(value == value)) // NaN
        return false;
    value = std::clamp(value, 0.0f, 1.0f);
    return isValidVolume(value);
}
} // namespace

bool OutputSystem::setAttribute(Handle h, Attribute attribute, float value) {
    // Writers of one stream's attributes are serialised by the lock; the device thread only reads.
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    output::SlidingValue* target = stream ? attributeOf(*stream, attribute) : nullptr;
    if (!target || !acceptValue(*stream, attribute, value))
        return false;
    target->set(value);
    return true;
}

bool OutputSystem::getAttribute(Handle h, Attribute attribute, float& value) const {
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    output::SlidingValue* source = stream ? attributeOf(*stream, attribute) : nullptr;
    if (!source)
        return false;
    value = source->valueAt(impl_->mixer->clock());
    return true;
}

bool OutputSystem::slideAttribute(Handle h, Attribute attribute, float target,
                                  std::uint32_t milliseconds) {
    {
        std::lock_guard lock(impl_->mutex);
        const auto stream = impl_->find(h);
        output::SlidingValue* value = stream ? attributeOf(*stream, attribute) : nullptr;
        if (!value || !acceptValue(*stream, attribute, target))
            return false;
        const std::uint64_t frames = std::uint64_t{milliseconds} * impl_->mixer->rate() / 1000;
        value->slide(target, impl_->mixer->clock(), frames);
    }
    impl_->kickUpdater(); // a resting device must run, or the slide would never end
    return true;
}

bool OutputSystem::isSliding(Handle h, Attribute attribute) const {
    std::lock_guard lock(impl_->mutex);
    const auto stream = impl_->find(h);
    output::SlidingValue* value = stream ? attributeOf(*stream, attribute) : nullptr;
    return value && value->isSlidingAt(impl_->mixer->clock());
}

// --- test hook -------------------------------------------------------------------------------

namespace output {

bool OutputSystemProbe::startManual(OutputSystem& system, std::uint32_t rate) {
    auto& impl = *system.impl_;
    std::lock_guard lock(impl.mutex);
    if (impl.started.load())
        return false;
    impl.mixer = std::make_unique<Mixer>(rate);
    impl.options.deviceRate.store(rate);
    impl.quit = false;
    impl.started.store(true);
    return true;
}

void OutputSystemProbe::refill(OutputSystem& system) {
    auto& impl = *system.impl_;
    std::vector<std::shared_ptr<UserStream>> batch;
    {
        std::lock_guard lock(impl.mutex);
        impl.collectPlaying(batch);
    }
    impl.refillAll(batch);
}

void OutputSystemProbe::mix(OutputSystem& system, float* out, std::size_t frames) {
    system.impl_->mixer->mix(out, frames);
}

std::uint64_t OutputSystemProbe::clock(const OutputSystem& system) {
    return system.impl_->mixer->clock();
}

} // namespace output

} // namespace orvanta::engine
