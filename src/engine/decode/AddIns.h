#pragma once
// Engine add-ins: shared objects of ours (bass*.so) that add decoders for more formats through
// the C interface in addins/include/orvanta/AddInAbi.h.
//
// Threading: AddInRegistry is safe from any thread (one mutex); loading and unloading happen on
// the UI thread. A decoder opened from an add-in keeps its library loaded until the decoder is
// gone, so unloadAll() never pulls code from under a playing channel.

#include "engine/EngineTypes.h"
#include "engine/decode/ByteSource.h"
#include "engine/decode/Node.h"
#include "platform/SharedLibrary.h"

#include <orvanta/AddInAbi.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanta::engine {

class AddIn {
public:
    // nullptr when the file does not load, lacks the entry point, or speaks another ABI version.
    static std::shared_ptr<AddIn> load(const std::string& path);
    const OrvantaAddInApi& api() const { return *api_; }
    const std::vector<AddInFormat>& formats() const { return formats_; }
    const std::string& path() const { return library_.path(); }

private:
    platform::SharedLibrary library_;
    const OrvantaAddInApi* api_ = nullptr;
    std::vector<AddInFormat> formats_;
};

// A decoder of the add-in for the input, or nullptr when the add-in does not take it.
std::unique_ptr<Node> openWithAddIn(const std::shared_ptr<AddIn>& addIn,
                                    std::unique_ptr<ByteSource> input, const std::string& name,
                                    bool prescan);

class AddInRegistry {
public:
    // The handle of the add-in (the same one when that file is already loaded), or 0.
    Handle load(const std::string& path);
    bool formats(Handle handle, std::vector<AddInFormat>& out) const;
    // The add-ins in the order they were loaded, for the openers to try.
    std::vector<std::shared_ptr<AddIn>> loaded() const;
    void unloadAll();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Handle, std::shared_ptr<AddIn>>> addIns_;
};

} // namespace orvanta::engine
