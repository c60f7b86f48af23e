/*
 * Wraps the system's loader, LoadLibraryW or dlopen, behind one owning object. load() fills
 * handle_, symbol() looks names up in it, and unload(), which the destructor and move assignment
 * also run, gives it back; a null handle_ means nothing is loaded. Failures end up as text in
 * error_, which a later successful symbol() does not clear, so judge by the return value.
 */
#include "platform/SharedLibrary.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvanta::platform {

namespace {
#ifdef _WIN32
std::string lastSystemError() {
    DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result = text ? text : "error " + std::to_string(code);
    LocalFree(text);
    return result;
}
#else
// dlerror() hands over the message and clears it, so a second call for the same failure would give
// "unknown error".
std::string lastSystemError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}
#endif
} // namespace

SharedLibrary::~SharedLibrary() {
    unload();
}

// The source is left with a null handle, so its destructor does not close the library this object
// now owns.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    // Without this test, self-assignment would unload the library it is meant to keep.
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

// The previous library goes first, so a failed load leaves nothing loaded, while path_ already
// names the new file.
bool SharedLibrary::load(const std::string& path) {
    unload();
    path_ = path;
    error_.clear();
#ifdef _WIN32
    // The length -1 makes n count the ending NUL: "a.dll" gives 6. When the conversion fails n is
    // 0, and the one-character buffer stays an empty name.
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    handle_ = reinterpret_cast<void*>(LoadLibraryW(wide.c_str()));
#else
    // RTLD_LOCAL keeps one plug-in's symbols from resolving another's.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (handle_ == nullptr) {
        error_ = lastSystemError();
        if (error_.find(path) == std::string::npos)
            error_ = path + ": " + error_;
        return false;
    }
    return true;
}

void SharedLibrary::keepMapped() {
    if (handle_ == nullptr)
        return;
#ifdef _WIN32
    HMODULE pinned = nullptr;
    // A module's handle is its base address, so it can stand for an address inside the module; PIN
    // makes later FreeLibrary calls leave it mapped.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(handle_), &pinned);
#else
    // Opened again with RTLD_NODELETE: the last dlclose leaves it mapped.
    dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

void SharedLibrary::unload() {
    if (handle_ == nullptr)
        return;
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

void* SharedLibrary::symbol(const std::string& name) {
    if (handle_ == nullptr) {
        error_ = "no library loaded";
        return nullptr;
    }
#ifdef _WIN32
    void* address =
        reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name.c_str()));
    if (address == nullptr)
        error_ = name + ": " + lastSystemError();
#else
    dlerror(); // a symbol may legitimately be null; only dlerror tells a failure apart
    void* address = dlsym(handle_, name.c_str());
    if (const char* text = dlerror())
        error_ = text;
    else if (address == nullptr)
        error_ = name + ": symbol is null";
#endif
    return address;
}

} // namespace orvanta::platform
