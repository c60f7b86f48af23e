#include "engine/decode/SourceOpener.h"

#include "engine/decode/ModuleDecoder.h"
#include "engine/decode/Mp3Decoder.h"
#include "engine/decode/SndfileDecoder.h"

namespace orvanta::engine {

namespace {

// One decoder attempt's handle on the shared input: the attempt may own and drop it without
// closing the input for the next attempt.
class SharedInput final : public ByteSource {
public:
    explicit SharedInput(std::shared_ptr<ByteSource> inner) : inner_(std::move(inner)) {}
    std::int64_t read(void* buffer, std::size_t size) override {
        return inner_->read(buffer, size);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        return inner_->seek(offset, whence);
    }
    std::int64_t tell() const override { return inner_->tell(); }
    std::int64_t size() const override { return inner_->size(); }
    bool seekable() const override { return inner_->seekable(); }

private:
    std::shared_ptr<ByteSource> inner_;
};

std::unique_ptr<ByteSource> fromStart(const std::shared_ptr<ByteSource>& input) {
    if (input->seek(0, SEEK_SET) != 0)
        return nullptr;
    return std::make_unique<SharedInput>(input);
}

} // namespace

OpenedSource openStream(std::shared_ptr<ByteSource> input, const std::string& name, bool prescan,
                        const std::vector<std::shared_ptr<AddIn>>& addIns) {
    OpenedSource opened;
    if (!input)
        return opened;
    if (auto node = openSndfile(fromStart(input))) {
        opened.node = std::move(node);
        opened.type = TypeFile;
        return opened;
    }
    // A module's sample data holds patterns that lenient stream decoders take for their own
    // frames; a module header found first sends the file on to the module loader.
    if (input->seek(0, SEEK_SET) == 0 && looksLikeModule(*input))
        return opened;
    if (auto node = openMp3(fromStart(input), prescan)) {
        opened.node = std::move(node);
        opened.type = TypeMp3;
        return opened;
    }
    for (const auto& addIn : addIns) {
        if (auto node = openWithAddIn(addIn, fromStart(input), name, prescan)) {
            opened.node = std::move(node);
            opened.type = TypeAddIn;
            return opened;
        }
    }
    return opened;
}

} // namespace orvanta::engine
