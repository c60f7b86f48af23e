/*
 * Keeps the registry that maps handles to channels, and builds channels by opening bytes or by
 * wrapping another channel in a stage. A create call makes a node, registers it under a fresh
 * handle and records the outcome for the calling thread. Calls such as reads and seeks look the
 * handle up under the registry lock, take shared ownership and work on the channel after letting
 * the lock go. DSP and effect handles live in a second map that leads back to their channel. After
 * freeAll(), resumeOpens() has to run before network addresses open again.
 */
#include "engine/decode/DecodingChannels.h"

#include "engine/Handles.h"
#include "engine/decode/AddIns.h"
#include "engine/decode/Channel.h"
#include "engine/decode/HttpByteSource.h"
#include "engine/decode/ModuleDecoder.h"
#include "engine/decode/PlayableForm.h"
#include "engine/decode/ReverseStage.h"
#include "engine/decode/SourceOpener.h"
#include "engine/decode/TempoStage.h"
#include "engine/fx/Effect.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace orvanta::engine {

namespace {

// The index of the parameter record an effect type takes in EffectParams.
std::size_t paramsIndexOf(EffectType type) {
    // The numbers must follow the order of the alternatives in EffectParams, because effectOwner()
    // compares them with params.index(): a record for a Reverb has to be alternative 3.
    switch (type) {
    case EffectType::PeakEq:
        return 0;
    case EffectType::Phaser:
        return 1;
    case EffectType::Echo:
        return 2;
    case EffectType::Reverb:
        return 3;
    }
    return std::variant_npos;
}

// Each thread's last failure, as the engine's callers ask for it right after the call.
thread_local ErrorCode tLastError = ErrorCode::Ok;

Handle failWith(ErrorCode code) {
    tLastError = code;
    return 0;
}

Handle succeeded(Handle h) {
    tLastError = h != 0 ? ErrorCode::Ok : ErrorCode::Unknown;
    return h;
}

} // namespace

// Reads the calling thread's own slot, which the create calls write; a failed setDsp() or setFx()
// returns 0 and leaves the earlier code standing.
ErrorCode DecodingChannels::lastError() {
    return tLastError;
}

struct DecodingChannels::Impl {
    explicit Impl(const EngineOptions& o) : options(o) {}

    struct Attachment {
        // Weak, so that a leftover attachment does not keep a freed channel and its node alive.
        std::weak_ptr<Channel> owner;
        bool isEffect = false;
        EffectType type = EffectType::Echo;
    };

    const EngineOptions& options;
    AddInRegistry addIns;

    // Set at the engine's end, so an address still being opened on another thread gives up
    // (and one it tries next, such as the module loader's second look, fails at once); a new
    // start makes a fresh one.
    std::mutex cancelMutex;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    HttpOptions httpOptions() {
        HttpOptions http;
        std::lock_guard lock(cancelMutex);
        http.cancel = cancel;
        return http;
    }
    void cancelOpens() {
        std::lock_guard lock(cancelMutex);
        cancel->store(true);
    }
    // A cancelled flag is replaced, not cleared: clearing it would let downloads that still hold
    // it carry on. One that is not set stays in place, so a later cancelOpens() still reaches the
    // opens already under way.
    void resumeOpens() {
        std::lock_guard lock(cancelMutex);
        if (cancel->load())
            cancel = std::make_shared<std::atomic<bool>>(false);
    }

    mutable std::mutex mutex; // guards the three maps below, never held during a read
    std::unordered_map<Handle, std::shared_ptr<Channel>> channels;
    std::unordered_map<Handle, Attachment> attachments; // DSP and effect handles
    std::unordered_set<Handle> wrapped;                 // channels a stage reads

    // Returns a shared pointer, so the channel outlives a free() that runs after the lock is gone.
    // It locks the mutex itself, which is not recursive, so no caller may hold it.
    std::shared_ptr<Channel> find(Handle h) const {
        if (h == 0)
            return nullptr;
        std::lock_guard lock(mutex);
        auto it = channels.find(h);
        return it == channels.end() ? nullptr : it->second;
    }

    Handle add(std::unique_ptr<Node> node, ChannelType type, std::uint32_t creationFlags,
               const std::string& name) {
        const StreamFormat f = node->format();
        ChannelInfo info;
        info.frequency = f.rate;
        info.channels = f.channels;
        info.flags = creationFlags | (f.eightBit ? flags::Sample8Bits : 0u);
        info.type = type;
        info.fileName = name;
        return insert(std::move(node), std::move(info), nullptr);
    }

    Handle insert(std::unique_ptr<Node> node, ChannelInfo info, std::shared_ptr<Channel> source) {
        const Handle h = allocateHandle();
        auto channel =
            std::make_shared<Channel>(h, std::move(node), std::move(info), options, source);
        std::lock_guard lock(mutex);
        channels.emplace(h, std::move(channel));
        return h;
    }

    // A stage's record: the source's format and name, the stage's own flags and type.
    static ChannelInfo stageInfo(const Channel& source, std::uint32_t stageFlags,
                                 ChannelType type) {
        ChannelInfo info = source.info();
        // the 8-bit mark travels up the chain: it describes the samples the player will hear
        info.flags = (stageFlags & ~flags::Sample8Bits) | (info.flags & flags::Sample8Bits);
        info.type = type;
        return info;
    }

    // Reserves `source` for one stage; false when it is unknown, freed or already wrapped.
    std::shared_ptr<Channel> claimSource(Handle source) {
        // Lookup and mark happen under one lock, so two threads cannot both claim the source; two
        // stages pulling from it would each take frames the other needs.
        std::lock_guard lock(mutex);
        auto it = channels.find(source);
        if (it == channels.end() || wrapped.count(source))
            return nullptr;
        wrapped.insert(source);
        return it->second;
    }
    void releaseSource(Handle source) {
        std::lock_guard lock(mutex);
        wrapped.erase(source);
    }
};

DecodingChannels::DecodingChannels(const EngineOptions& options)
    : impl_(std::make_unique<Impl>(options)) {}

DecodingChannels::~DecodingChannels() {
    freeAll();
}

bool DecodingChannels::ownsChannel(Handle h) const {
    return impl_->find(h) != nullptr;
}

Handle DecodingChannels::openFrom(std::shared_ptr<ByteSource> input, const std::string& name,
                                  std::uint32_t flags) {
    // Each step has its own error: no bytes is FileOpen, no decoder for them is FileFormat, and a
    // decoded format that cannot be fitted is Format.
    if (!input)
        return failWith(ErrorCode::FileOpen);
    OpenedSource opened = openStream(std::move(input), name, (flags & flags::StreamPrescan) != 0,
                                     impl_->addIns.loaded());
    if (!opened.node)
        return failWith(ErrorCode::FileFormat);
    auto node = fitForPlayback(std::move(opened.node));
    if (!node)
        return failWith(ErrorCode::Format);
    return succeeded(impl_->add(std::move(node), opened.type, flags, name));
}

Handle DecodingChannels::createFile(const std::string& path, std::uint64_t offset,
                                    std::uint64_t length, std::uint32_t flags) {
    return openFrom(FileByteSource::open(path, offset, length), path, flags);
}

Handle DecodingChannels::createUrl(const std::string& url, std::uint32_t offset,
                                   std::uint32_t flags) {
    std::unique_ptr<HttpByteSource> input = HttpByteSource::open(url, offset, impl_->httpOptions());
    if (!input)
        return failWith(ErrorCode::Network);
    // Taken before the move, since openFrom() takes over the source. It is used only with a
    // non-zero handle: after a failure the source may already be destroyed.
    HttpByteSource* const raw = input.get();
    const Handle handle = openFrom(std::move(input), url, flags);
    if (handle != 0)
        raw->opened(); // (the channel's reader has not started yet)
    return handle;
}

Handle DecodingChannels::createModule(const std::string& path, std::uint64_t offset,
                                      std::uint64_t length, std::uint32_t flags,
                                      std::uint32_t frequency) {
    // the player tries a URL that no stream decoder took as a module too
    std::unique_ptr<ByteSource> input;
    const bool network = isNetworkAddress(path);
    // (read whole within the open's deadline: the module loader keeps no input)
    if (network)
        input = HttpByteSource::open(path, offset, impl_->httpOptions());
    else
        input = FileByteSource::open(path, offset, length);
    if (!input)
        return failWith(network ? ErrorCode::Network : ErrorCode::FileOpen);
    // A frequency of 0 means the device's rate at this moment: 0 with a device at 48000 gives
    // 48000, while 44100 is passed on as it is.
    const std::uint32_t rate = frequency != 0 ? frequency : impl_->options.deviceRate.load();
    auto module = openModule(std::move(input), rate, (flags & flags::MusicPrescan) != 0);
    if (!module)
        return failWith(ErrorCode::FileFormat);
    auto node = fitForPlayback(std::move(module));
    if (!node)
        return failWith(ErrorCode::Format);
    return succeeded(impl_->add(std::move(node), TypeModule, flags, path));
}

Handle DecodingChannels::createReverse(Handle source, float blockSeconds, std::uint32_t flags) {
    auto src = impl_->claimSource(source);
    if (!src)
        return failWith(ErrorCode::NotAvailable);
    auto stage = std::make_unique<ReverseStage>(src, blockSeconds);
    ChannelInfo info = Impl::stageInfo(*src, flags, TypeReverse);
    // The new channel keeps `src`, so freeing the source's handle does not destroy what the stage
    // reads; its reads fail instead.
    return succeeded(impl_->insert(std::move(stage), std::move(info), src));
}

Handle DecodingChannels::createTempo(Handle source, std::uint32_t flags) {
    auto src = impl_->claimSource(source);
    if (!src)
        return failWith(ErrorCode::NotAvailable);
    // Tested after the claim, which supplies the format; a refusal has to give the claim back, or
    // the source would stay marked as wrapped with no stage on it.
    if (!TempoStage::takes(src->format())) {
        impl_->releaseSource(source);
        return failWith(ErrorCode::Format);
    }
    auto stage = std::make_unique<TempoStage>(src);
    ChannelInfo info = Impl::stageInfo(*src, flags, TypeTempo);
    return succeeded(impl_->insert(std::move(stage), std::move(info), src));
}

Handle DecodingChannels::tempoSource(Handle tempo) const {
    auto channel = impl_->find(tempo);
    // Zero for a reverse stage, a plain decoder, or a tempo stage whose source was freed on its
    // own: the stage still holds that object, but its handle is no longer registered.
    if (!channel || channel->info().type != TypeTempo || !channel->source() ||
        channel->source()->freed())
        return 0;
    return channel->source()->handle();
}

std::int32_t DecodingChannels::getData(Handle channel, void* buffer, std::uint32_t length) {
    auto c = impl_->find(channel);
    return c ? c->getData(buffer, length) : -1;
}

bool DecodingChannels::getInfo(Handle channel, ChannelInfo& info) const {
    auto c = impl_->find(channel);
    if (!c)
        return false;
    info = c->info();
    return true;
}

std::uint64_t DecodingChannels::length(Handle channel) const {
    auto c = impl_->find(channel);
    return c ? c->lengthBytes() : kUnknownLength;
}

std::uint64_t DecodingChannels::position(Handle channel) const {
    auto c = impl_->find(channel);
    return c ? c->positionBytes() : kUnknownLength;
}

bool DecodingChannels::setPosition(Handle channel, std::uint64_t position) {
    auto c = impl_->find(channel);
    return c && c->setPositionBytes(position);
}

bool DecodingChannels::setLoopRegion(Handle channel, std::uint64_t start, std::uint64_t end) {
    auto c = impl_->find(channel);
    return c && c->setLoopRegionBytes(start, end);
}

std::uint32_t DecodingChannels::setFlags(Handle channel, std::uint32_t flags, std::uint32_t mask) {
    auto c = impl_->find(channel);
    // All bits set marks an unknown handle, since 0 can be a genuine set of flags.
    return c ? c->setFlags(flags, mask) : ~0u;
}

bool DecodingChannels::setAttribute(Handle channel, Attribute attribute, float value) {
    auto c = impl_->find(channel);
    return c && c->setAttribute(attribute, value);
}

bool DecodingChannels::getAttribute(Handle channel, Attribute attribute, float& value) const {
    auto c = impl_->find(channel);
    return c && c->getAttribute(attribute, value);
}

Handle DecodingChannels::setDsp(Handle channel, DspProc proc, void* user, int priority) {
    auto c = impl_->find(channel);
    if (!c || !proc)
        return 0;
    // The handle is needed first because the chain files the callback under it. addDsp() runs
    // before the registry lock is taken, so waiting for a read to finish does not block lookups of
    // other channels.
    const Handle h = allocateHandle();
    c->addDsp(h, proc, user, priority);
    std::lock_guard lock(impl_->mutex);
    impl_->attachments[h] = Impl::Attachment{c, false, EffectType::Echo};
    return h;
}

namespace {
// Forgets a DSP or effect attachment of the channel; the channel when there was one to forget.
template <typename ImplT>
std::shared_ptr<Channel> detach(ImplT& impl, Handle channel, Handle attachment, bool isEffect) {
    // find() locks the registry itself, so it has to come before the lock below. The template lets
    // this free function take Impl, which is private to the class.
    auto c = impl.find(channel);
    if (!c)
        return nullptr;
    std::lock_guard lock(impl.mutex);
    auto it = impl.attachments.find(attachment);
    // A DSP handle given to removeFx(), an effect handle given to removeDsp() or a handle from
    // another channel is refused and stays attached.
    if (it == impl.attachments.end() || it->second.isEffect != isEffect ||
        it->second.owner.lock() != c)
        return nullptr;
    // The entry goes first, so of two removals of the same handle only one gets as far as the
    // chain.
    impl.attachments.erase(it);
    return c;
}
} // namespace

bool DecodingChannels::removeDsp(Handle channel, Handle dsp) {
    auto c = detach(*impl_, channel, dsp, false);
    return c && c->removeDsp(dsp);
}

Handle DecodingChannels::setFx(Handle channel, EffectType type, int priority) {
    auto c = impl_->find(channel);
    if (!c)
        return 0;
    const StreamFormat f = c->format();
    auto effect = createEffect(type, f.rate, f.channels);
    if (!effect)
        return 0;
    const Handle h = allocateHandle();
    c->addEffect(h, std::move(effect), priority);
    std::lock_guard lock(impl_->mutex);
    impl_->attachments[h] = Impl::Attachment{c, true, type};
    return h;
}

bool DecodingChannels::removeFx(Handle channel, Handle fx) {
    auto c = detach(*impl_, channel, fx, true);
    return c && c->removeEffect(fx);
}

namespace {
// The channel that carries effect `fx`, when `params` is a record of that effect's type.
template <typename ImplT>
std::shared_ptr<Channel> effectOwner(ImplT& impl, Handle fx, const EffectParams& params) {
    // The registry lock is released on return, so the caller takes the channel's lock without
    // holding this one. A DSP handle, an unknown one or a record of another type gives null.
    std::lock_guard lock(impl.mutex);
    auto it = impl.attachments.find(fx);
    if (it == impl.attachments.end() || !it->second.isEffect ||
        params.index() != paramsIndexOf(it->second.type))
        return nullptr;
    return it->second.owner.lock();
}
} // namespace

bool DecodingChannels::fxSetParameters(Handle fx, const EffectParams& params) {
    auto owner = effectOwner(*impl_, fx, params);
    return owner && owner->withEffect(fx, [&](Effect& e) { return e.setParameters(params); });
}

// `params` is input as well: the caller has to put the record of the effect's type in it first,
// for example alternative 2 for an Echo, or the call fails.
bool DecodingChannels::fxGetParameters(Handle fx, EffectParams& params) const {
    auto owner = effectOwner(*impl_, fx, params);
    return owner && owner->withEffect(fx, [&](Effect& e) { return e.getParameters(params); });
}

// Walks from the stage inwards while each one carries FreeSource. For tempo over reverse over a
// file, both stages with the flag, all three go; if only the tempo has it, the tempo and the
// reverse go and the file stays open, ready for another stage.
bool DecodingChannels::free(Handle channel) {
    std::vector<std::shared_ptr<Channel>> released; // destroyed after the registry lock
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->channels.find(channel);
        if (it == impl_->channels.end())
            return false;
        std::shared_ptr<Channel> current = it->second;
        while (current) {
            impl_->channels.erase(current->handle());
            impl_->wrapped.erase(current->handle());
            // Keeps the channel alive through `current = source` below, where `source` refers to a
            // member of the very object that `current` lets go.
            released.push_back(current);
            const auto& source = current->source();
            const bool freesSource = (current->info().flags & flags::FreeSource) != 0;
            if (!source)
                break;
            // The walk also ends at a source that was already freed by its own handle and is out
            // of the map.
            if (!freesSource || !impl_->channels.count(source->handle())) {
                impl_->wrapped.erase(source->handle()); // free for another stage again
                break;
            }
            current = source;
        }
        std::erase_if(impl_->attachments, [&](const auto& entry) {
            auto owner = entry.second.owner.lock();
            return !owner || std::find(released.begin(), released.end(), owner) != released.end();
        });
    }
    // A stage or a read may still share these objects; the mark makes their next calls fail.
    for (auto& c : released)
        c->markFreed();
    return true;
}

void DecodingChannels::resumeOpens() {
    impl_->resumeOpens();
}

void DecodingChannels::freeAll() {
    // Comes first so that opens blocked on the network give up while the channels are being
    // released.
    impl_->cancelOpens();
    std::unordered_map<Handle, std::shared_ptr<Channel>> released;
    {
        std::lock_guard lock(impl_->mutex);
        // Swapping empties the registry at once and leaves the channels to be destroyed after the
        // lock, when `released` goes out of scope.
        released.swap(impl_->channels);
        impl_->attachments.clear();
        impl_->wrapped.clear();
    }
    for (auto& entry : released)
        entry.second->markFreed();
}

Handle DecodingChannels::loadAddIn(const std::string& path) {
    return impl_->addIns.load(path);
}

bool DecodingChannels::addInFormats(Handle addIn, std::vector<AddInFormat>& formats) const {
    return impl_->addIns.formats(addIn, formats);
}

void DecodingChannels::unloadAddIns() {
    impl_->addIns.unloadAll();
}

} // namespace orvanta::engine
