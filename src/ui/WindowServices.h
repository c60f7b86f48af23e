#pragma once
// What the small windows need from the layers above them (the settings file and the playback
// core both live in core/, above ui/). core/SmallWindowLinks.h implements these for the program;
// tests hand in their own.
//
// Threading: UI thread only.

#include <string>

namespace orvanta::ui {

// Integer settings in named sections. A write that cannot reach the disk throws, so a caller's
// group of writes ends at the first failure.
class IntegerSettings {
public:
    virtual ~IntegerSettings() = default;
    virtual int readInteger(const std::string& section, const std::string& key,
                            int fallback) const = 0;
    virtual void writeInteger(const std::string& section, const std::string& key, int value) = 0;
};

// Opening a track the way every caller does: OpenSource, and only when that worked, SendPlays
// with the name to show.
class TrackOpener {
public:
    virtual ~TrackOpener() = default;
    virtual bool OpenSource(const std::string& name, bool isUrl) = 0;
    virtual void SendPlays(const std::string& name) = 0;
};

} // namespace orvanta::ui
