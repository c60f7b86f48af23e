/*
 * Passes calls made through the small windows' interfaces straight on to the object given at
 * construction, and adds no checks or state of its own.
 */
#pragma once
// The settings file and the main window behind the small windows' interfaces (ui/WindowServices.h).
//
// Threading: UI thread only.

#include "core/SettingsFile.h"
#include "core/UnitMain.h"
#include "ui/WindowServices.h"

namespace orvanta::core {

class SettingsFileIntegers final : public ui::IntegerSettings {
public:
    explicit SettingsFileIntegers(SettingsFile& file) : file_(file) {}
    int readInteger(const std::string& section, const std::string& key,
                    int fallback) const override {
        return file_.readInteger(section, key, fallback);
    }
    // A SettingsWriteError from the file passes through to the caller.
    void writeInteger(const std::string& section, const std::string& key, int value) override {
        file_.writeInteger(section, key, value);
    }

private:
    // Not owned: the SettingsFile must outlive this object.
    SettingsFile& file_;
};

class MainWindowOpener final : public ui::TrackOpener {
public:
    explicit MainWindowOpener(TFormMain& main) : main_(main) {}
    bool OpenSource(const std::string& name, bool isUrl) override {
        return main_.playback().OpenSource(name, isUrl);
    }
    void SendPlays(const std::string& name) override { main_.SendPlays(name); }

private:
    // Not owned either; the form must outlive this object.
    TFormMain& main_;
};

} // namespace orvanta::core
