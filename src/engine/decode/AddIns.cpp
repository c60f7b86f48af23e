/*
 * Loads decoder add-ins from shared libraries and presents each stream they open as a decoder
 * node. AddIn::load() vets the C function table before it can be used, AddInRegistry files the
 * result under a handle, and openWithAddIn() joins one add-in to one input. Bytes travel from the
 * ByteSource through C callbacks into the add-in, and 16-bit samples come back through read().
 * Each decoder shares ownership of its add-in, so both stay usable after the registry is cleared.
 */
#include "engine/decode/AddIns.h"

#include "engine/Handles.h"

#include <algorithm>

namespace orvanta::engine {

std::shared_ptr<AddIn> AddIn::load(const std::string& path) {
    auto addIn = std::make_shared<AddIn>();
    if (!addIn->library_.load(path))
        return nullptr;
    auto entry = addIn->library_.function<OrvantaAddInEntry>(ORVANTA_ADDIN_ENTRY_NAME);
    if (!entry)
        return nullptr;
    const OrvantaAddInApi* api = entry(ORVANTA_ADDIN_ABI_VERSION);
    // The version is compared before the other fields, because it vouches for their layout. A
    // larger size is accepted. The four functions tested here are the ones AddInDecoder calls
    // without a null check.
    if (!api || api->abiVersion != ORVANTA_ADDIN_ABI_VERSION ||
        api->size < sizeof(OrvantaAddInApi) || !api->open || !api->read || !api->seek ||
        !api->close)
        return nullptr;
    for (std::uint32_t i = 0; i < api->formatCount && api->formats; ++i) {
        const OrvantaAddInFormat& f = api->formats[i];
        addIn->formats_.push_back({f.name ? f.name : "", f.extensions ? f.extensions : ""});
    }
    // api() dereferences this pointer unchecked, which holds because load() returns an add-in only
    // once it is set.
    addIn->api_ = api;
    // An add-in's decoding libraries keep state of the whole process (allocations made when they
    // start); unmapping them at the engine's end would leave that memory owned by no code.
    addIn->library_.keepMapped();
    return addIn;
}

namespace {

class AddInDecoder final : public DecoderNode {
public:
    AddInDecoder(std::shared_ptr<AddIn> addIn, std::unique_ptr<ByteSource> input)
        : addIn_(std::move(addIn)), input_(std::move(input)) {
        // The callbacks capture nothing, so they convert to plain C function pointers and find the
        // input through user. That pointer stays valid because input_ owns the object for as long
        // as this node lives.
        io_.user = input_.get();
        io_.read = [](void* user, void* buffer, std::int64_t size) -> std::int64_t {
            // A negative size would become a huge unsigned one in the cast below.
            if (size <= 0)
                return 0;
            return static_cast<ByteSource*>(user)->read(buffer, static_cast<std::size_t>(size));
        };
        io_.seek = [](void* user, std::int64_t offset, int whence) -> std::int64_t {
            return static_cast<ByteSource*>(user)->seek(offset, whence);
        };
        io_.size = [](void* user) -> std::int64_t {
            return static_cast<ByteSource*>(user)->size();
        };
    }
    ~AddInDecoder() override {
        // Closing comes before the members are destroyed, while io_, the input and the add-in's
        // code still exist. After a failed open decoder_ may be null.
        if (decoder_)
            addIn_->api().close(decoder_);
    }
    AddInDecoder(const AddInDecoder&) = delete;
    AddInDecoder& operator=(const AddInDecoder&) = delete;

    bool open(const std::string& name, bool prescan) {
        OrvantaAddInStreamInfo info{};
        info.size = sizeof info;
        decoder_ = addIn_->api().open(&io_, name.c_str(), prescan ? ORVANTA_ADDIN_OPEN_PRESCAN : 0u,
                                      &info);
        // A stream can be refused here although the add-in opened it; the destructor then closes
        // it.
        if (!decoder_ || info.rate == 0 || info.rate > 768000 || info.channels == 0 ||
            info.channels > 32)
            return false;
        format_.rate = info.rate;
        format_.channels = info.channels;
        format_.eightBit = info.bits == 8;
        length_ = info.frames == ORVANTA_ADDIN_UNKNOWN_FRAMES ? kUnknownFrames : info.frames;
        return true;
    }

    std::int64_t read(std::int16_t* out, std::size_t frames) override {
        frames = framesLeft(frames, length_, position_);
        if (frames == 0)
            return 0;
        const std::int64_t got = addIn_->api().read(decoder_, out, frames);
        if (got < 0)
            return -1;
        // Cuts the count to the request should an add-in report more: asked for 512 and told 600,
        // position_ advances by 512.
        const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(got), frames);
        position_ += n;
        return static_cast<std::int64_t>(n);
    }

    bool seek(std::uint64_t frame) override {
        // The end itself is a valid target: with a length of 1000, frame 1000 passes and 1001 is
        // refused. When the length is unknown the add-in alone decides.
        if (length_ != kUnknownFrames && frame > length_)
            return false;
        if (addIn_->api().seek(decoder_, frame) != 0)
            return false;
        position_ = frame;
        return true;
    }

private:
    std::shared_ptr<AddIn> addIn_;
    std::unique_ptr<ByteSource> input_;
    OrvantaAddInIo io_{};
    OrvantaAddInDecoder* decoder_ = nullptr;
};

} // namespace

// The input is consumed even on failure, so a caller trying several add-ins needs a fresh source
// for each one.
std::unique_ptr<Node> openWithAddIn(const std::shared_ptr<AddIn>& addIn,
                                    std::unique_ptr<ByteSource> input, const std::string& name,
                                    bool prescan) {
    if (!addIn || !input)
        return nullptr;
    auto decoder = std::make_unique<AddInDecoder>(addIn, std::move(input));
    if (!decoder->open(name, prescan))
        return nullptr;
    return decoder;
}

Handle AddInRegistry::load(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, addIn] : addIns_) {
            if (addIn->path() == path)
                return handle;
        }
    }
    // The mutex is not held while the library loads, so formats() and loaded() do not have to wait
    // for it.
    auto addIn = AddIn::load(path);
    if (!addIn)
        return 0;
    const Handle handle = allocateHandle();
    std::lock_guard lock(mutex_);
    addIns_.emplace_back(handle, std::move(addIn));
    return handle;
}

bool AddInRegistry::formats(Handle handle, std::vector<AddInFormat>& out) const {
    std::lock_guard lock(mutex_);
    for (const auto& [h, addIn] : addIns_) {
        if (h == handle) {
            out = addIn->formats();
            return true;
        }
    }
    return false;
}

// Hands out shared pointers, so the caller can work through the list without the lock even if
// unloadAll() runs meanwhile.
std::vector<std::shared_ptr<AddIn>> AddInRegistry::loaded() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<AddIn>> result;
    for (const auto& entry : addIns_)
        result.push_back(entry.second);
    return result;
}

void AddInRegistry::unloadAll() {
    std::lock_guard lock(mutex_);
    // Earlier handles stop resolving here, and loading the same path again gives a new one.
    addIns_.clear();
}

} // namespace orvanta::engine
