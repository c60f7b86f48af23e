#pragma once
// A shared library loaded at run time (engine add-ins, DSP modules, VST plug-ins).
//
// Threading: load and unload on the UI thread; symbol() may be called from any thread while the
// library stays loaded. Not copyable; moving transfers ownership of the loaded library.

#include <string>

namespace orvanta::platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;

    // Loads the library at the path (UTF-8). On failure returns false and error() holds the
    // system's text, which names the file.
    bool load(const std::string& path);
    void unload();
    // The loaded library stays mapped until the process ends, whatever unload() does later: for
    // libraries whose own dependencies keep state of the whole process (codec tables, memory
    // set up at their start) that must not outlive their code.
    void keepMapped();
    bool isLoaded() const { return handle_ != nullptr; }
    // The system's handle of the library (what a plug-in gets as its instance), or null.
    void* handle() const { return handle_; }

    // The address of an exported symbol, or nullptr with error() set.
    void* symbol(const std::string& name);

    template <typename Fn> Fn function(const std::string& name) {
        return reinterpret_cast<Fn>(symbol(name));
    }

    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

} // namespace orvanta::platform
