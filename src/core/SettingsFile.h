#pragma once
// The settings file Orvanta.ini: sections in brackets, key=value lines, UTF-8.
//
// Section and key names match without regard to ASCII case; integers are decimal, booleans "1" and
// "0" (any non-zero integer reads as true); a missing or malformed value gives the caller's
// default. Every write reaches the disk at once and keeps every other line of the file as it was.
// The file is replaced atomically (written beside it, then renamed), so a crash or a full disk
// never leaves half a settings file behind. A file that is there but cannot be read as text (a
// folder, no permission, binary data or UTF-16, which hold NUL bytes) reads as empty, so every
// value is its default, and is never written over: each write throws instead.
//
// Threading: UI thread only. Reads and writes go to the file each time, so two objects on the same
// file (or a user editing it between runs) see each other's changes.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvanta::core {

class SettingsWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Integer settings in named sections: what a window that keeps only numbers needs (tests hand in
// their own). A write that cannot reach the disk throws, so a caller's group of writes ends at the
// first failure.
class IntegerSettings {
public:
    virtual ~IntegerSettings() = default;
    virtual int readInteger(const std::string& section, const std::string& key,
                            int fallback) const = 0;
    virtual void writeInteger(const std::string& section, const std::string& key, int value) = 0;
};

class SettingsFile : public IntegerSettings {
public:
    explicit SettingsFile(std::filesystem::path file);

    const std::filesystem::path& path() const { return file_; }

    std::optional<std::string> readValue(const std::string& section, const std::string& key) const;
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& fallback) const;
    int readInteger(const std::string& section, const std::string& key,
                    int fallback) const override;
    bool readBool(const std::string& section, const std::string& key, bool fallback) const;

    // Each write throws SettingsWriteError when the file cannot be written; callers group their
    // writes in one guard so the first failure ends the group.
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, int value) override;
    void writeBool(const std::string& section, const std::string& key, bool value);

private:
    std::filesystem::path file_;
};

// Strict decimal parsing for settings: optional sign and digits only, within int's range.
std::optional<int> parseSettingsInteger(const std::string& text);

} // namespace orvanta::core
