#pragma once
// The VST 2 host component: the host TVstHost with its collection TVstPlugIns of TVstPlugIn items,
// the musical time TVstTimeInformation it reports, and HostCallback, the function every plug-in
// gets to ask the host for things. A plug-in is a shared object entered through "main" (preferred)
// or "VSTPluginMain".
//
// Threading: everything runs on the UI thread except
//  - ProcessReplacing (and the other processing slots) and SetBlockSizeAndSampleRate, which the
//    audio bridge calls on whichever thread runs it (see VstBridge.h: never two at once);
//  - HostCallback, which plug-ins call on whatever thread they are on. Off the UI thread it only
//    reads: it never opens dialogs or windows there (those requests are answered 0).
// Every call into a plug-in's dispatcher goes through VstDispatch, which guards it: a processor
// fault or an exception inside the plug-in makes that call answer 0. The processing and
// parameter slots are not guarded here; their callers guard them.
//
// Instances: a plug-in that works on one channel runs as one instance per channel of the sound
// (the bridge decides how many, SetInstanceCount makes them on the UI thread while no block is
// inside the bridge). The first instance is the plug-in as the window knows it (its editor, its
// answers); every request that changes its state (programs, names, chunks, rate, block size,
// switching) and every parameter change goes to all of them, so they stay in step. A parameter
// the user changes in the plug-in's own editor reaches the others through audioMasterAutomate.

#include "platform/SharedLibrary.h"
#include "plugins/vst/VstDefinitions.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace orvanta::vst {

// An error of the VST road whose text is shown to the user as it is.
class VstError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Texts of the errors (UTF-8).
inline constexpr const char* kNotAPlugin = "不是一个有效的VST插件!";
inline constexpr const char* kLoadError = "VST插件加载错误!";
inline constexpr const char* kNoMagic = "There is no magic in it... failed!";
inline constexpr const char* kCloseEditorFirst = "Close Editor first!";
inline constexpr const char* kPresetMissing = "preset file does not exist";
inline constexpr const char* kPresetNotForPlugin = "preset file not for this plugin!";
// The file is too short for its header: it was cut off or is empty, not another plug-in's.
inline constexpr const char* kPresetDamaged = "预置文件已损坏!";
// The host plays effects: a plug-in that takes no sound in (an instrument) has nothing to work on.
inline constexpr const char* kInstrument = "这是一个乐器插件, 没有音频输入, 不能作为音效使用!";

// Whether a file is a bank file (fxMagic FxBk or FBCh) rather than a program file.
bool IsBankFile(const std::string& fileName);

// Settings shared by every host (one set for the program). Atomics: plug-ins read them through
// the callback from the audio thread too.
inline std::atomic<std::int32_t> BlockSize{2048};
inline std::atomic<std::int32_t> VstVersion{2300};
inline std::atomic<float> Tempo{120.0f};
inline std::atomic<float> HostSampleRate{44100.0f};
inline std::atomic<std::uint32_t> CanDos{0x20FFF}; // bit n = THostCanDo member n

VstIntPtr HostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) noexcept;

// Plug-ins in a process of their own (the plug-in host program): Windows DLLs always, the others
// while this is on (the VST window's "在独立进程中运行插件"). Read when a plug-in is loaded.
inline std::atomic<bool> SeparateProcess{false};

class RemoteEffect;
class TVstHost;
class TVstPlugIns;

// The musical time reported to plug-ins. Plug-ins get the record's address from
// audioMasterGetTime and read it on their own thread, so the setters store each field as one
// aligned write.
class TVstTimeInformation {
public:
    TVstTimeInformation();

    VstTimeInfo* record() { return &info_; }
    const VstTimeInfo& info() const { return info_; }

    // The indexed properties: each stores only a changed value and then notifies.
    void setSamplePos(double v) { setDouble(info_.samplePos, v); }
    void setSampleRate(double v); // also the host's sample rate
    void setNanoSeconds(double v) { setDouble(info_.nanoSeconds, v); }
    void setPpqPos(double v) { setDouble(info_.ppqPos, v); }
    void setTempo(double v) { setDouble(info_.tempo, v); }
    void setBarStartPos(double v) { setDouble(info_.barStartPos, v); }
    void setCycleStartPos(double v) { setDouble(info_.cycleStartPos, v); }
    void setCycleEndPos(double v) { setDouble(info_.cycleEndPos, v); }
    void setTimeSigNumerator(VstInt32 v) { setInt(info_.timeSigNumerator, v); }
    void setTimeSigDenominator(VstInt32 v) { setInt(info_.timeSigDenominator, v); }
    void setSmpteOffset(VstInt32 v) { setInt(info_.smpteOffset, v); }
    void setSmpteFrameRate(VstInt32 v) { setInt(info_.smpteFrameRate, v); }
    void setSamplesToNextClock(VstInt32 v) { setInt(info_.samplesToNextClock, v); }
    // The low 16 bits are the flag set; written without notification.
    void setFlags(std::uint16_t flags);
    std::uint16_t Flags() const { return static_cast<std::uint16_t>(info_.flags & 0xFFFF); }

    std::function<void()> OnChange;

private:
    void setDouble(double& field, double v);
    void setInt(VstInt32& field, VstInt32 v);
    void changed();

    VstTimeInfo info_{};
};

// One plug-in: its library, its structure, what it told the host.
class TVstPlugIn {
public:
    explicit TVstPlugIn(TVstPlugIns& collection);
    ~TVstPlugIn();
    TVstPlugIn(const TVstPlugIn&) = delete;
    TVstPlugIn& operator=(const TVstPlugIn&) = delete;

    TVstPlugIns& Collection() const { return collection_; }

    // --- loading and opening ---
    // Loads the library and gets the plug-in's structure; false on every failure (never throws).
    bool Load(const std::string& fileName);
    // Closes, forgets the structure and releases the library.
    void Unload();
    // Loads when needed, checks the structure and opens the plug-in; throws VstError with one of
    // kNotAPlugin, kLoadError, kNoMagic.
    void Open();
    // Closes the editor and sends effClose; the library stays loaded.
    void Close();
    bool Active() const { return active_; }
    void setActive(bool active) { active ? Open() : Close(); }

    // --- the one road to the dispatcher: 0 on a fault, an exception or with no plug-in ---
    VstIntPtr VstDispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f);

    // --- the plug-in's slots (not guarded; nothing happens without a plug-in) ---
    void SetParameter(VstInt32 index, float value);
    float GetParameter(VstInt32 index);
    void Process(float** inputs, float** outputs, VstInt32 frames);
    void ProcessReplacing(float** inputs, float** outputs, VstInt32 frames);
    void ProcessDoubleReplacing(double** inputs, double** outputs, VstInt32 frames);

    // --- editor and idle ---
    // Opens the editor in the parent window; on X11 `parent` is the window id and `display` the
    // connection (handed over in value).
    bool EditOpen(void* parent, VstIntPtr display = 0);
    void EditGetRect(ERect& rect);
    void CloseEdit();
    void EditIdle();
    void Idle();
    void SetBlockSizeAndSampleRate(VstInt32 frames, float rate);
    // Tells every instance a new sample rate, switched off (effMainsChanged 0) and on again
    // around it, and makes audioMasterGetSampleRate answer it. Not on the playback thread: a
    // plug-in may reallocate while it is switched on again.
    void SetSampleRate(float rate);
    // The rate the plug-in was last told (at open or by SetSampleRate).
    float SampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }

    // --- instances ---
    static constexpr int kMaxInstances = 64;
    int InstanceCount() const {
        return Effect() ? 1 + twinCount_.load(std::memory_order_acquire) : 0;
    }
    // Instance 0 is Effect(); null past the count.
    AEffect* Instance(int index) const;
    bool Owns(const AEffect* effect) const;
    // Makes or closes instances so that `count` run (at least 1, at most kMaxInstances); a new
    // one starts in the state of the first. UI thread, while no block is inside the bridge.
    // Returns how many run: fewer when the plug-in refuses to make more.
    int SetInstanceCount(int count);
    // A parameter the first instance reported changed (audioMasterAutomate) goes to the others.
    void MirrorParameter(const AEffect* from, VstInt32 index, float value);
    // An instrument (no audio inputs, the synth category or flag): the effect host refuses it.
    bool IsInstrument();

    // --- properties ---
    AEffect* Effect() const { return effect_.load(std::memory_order_acquire); }
    std::string DLLFileName;
    bool EditVisible = false;
    std::atomic<bool> NeedIdle{false};
    std::string DisplayName;
    std::string uID;
    VstInt32 Version = -1;
    VstInt32 PluginVstVersion = -1;
    TVstPluginCategory PlugCategory = vpcUnknown;
    TReplaceOrAccumulate ReplaceOrAccumulate = roa0NotSupported;
    TCurrentProcessLevel CurrentProcessLevel = cpl0NotSupported;
    TAutomationState AutomationState = as0NotSupported;
    TGUIStyle GUIStyle() const { return guiStyle_; }
    void setGUIStyle(TGUIStyle style); // throws kCloseEditorFirst while the editor is open

    VstInt32 numInputs() const;
    VstInt32 numOutputs() const;
    VstInt32 numPrograms() const;
    VstInt32 numParams() const;
    // Copies the four counts from the structure (at open and when the plug-in reports a change).
    void CacheCounts();

    std::uint16_t EffectOptions() const; // the low 16 bits of the structure's flags
    bool HasOption(TEffFlag flag) const { return (EffectOptions() >> flag) & 1u; }
    VstInt32 InitialDelay() const;
    VstInt32 UniqueID() const;
    VstInt32 ProgramNr();
    void setProgramNr(VstInt32 program);
    std::string ProgramName();
    void setProgramName(const std::string& name);
    std::string VendorString();
    std::string ProductString();
    VstInt32 VendorVersion();
    std::string EffectName();
    // A parameter's name, display text or unit (effGetParamName, effGetParamDisplay,
    // effGetParamLabel): the text the plug-in wrote, whatever it answers, at most 255 characters.
    std::string ParameterText(VstInt32 opcode, VstInt32 index);

    // --- program files (VstPresets.cpp) ---
    void SavePreset(const std::string& fileName);
    void LoadPreset(const std::string& fileName);
    void SavePresetToStream(std::ostream& stream);
    void LoadPresetFromStream(std::istream& stream);
    // Bank files: every program (FxBk), or the plug-in's bank chunk (FBCh). Saving goes through
    // every program and ends on the one the plug-in was on; loading ends on the bank's current
    // program. A failed save leaves the old file as it was.
    void SaveBank(const std::string& fileName);
    void LoadBank(const std::string& fileName);
    void SaveBankToStream(std::ostream& stream);
    void LoadBankFromStream(std::istream& stream);

    // --- hooks (nothing in the program sets them) ---
    std::function<void(VstInt32 index, float value)> OnAudioMasterAutomate;
    std::function<void()> OnAudioMasterIdle;
    std::function<void()> OnAudioMasterNeedIdle;
    std::function<void()> OnAudioMasterIOChanged;
    std::function<void()> OnAudioMasterWantMidi;
    std::function<void()> OnAudioMasterOfflineStart;
    std::function<void(void* ptr)> OnAudioMasterOfflineRead;
    std::function<void(void* ptr)> OnAudioMasterOfflineWrite;
    std::function<void()> OnAudioMasterOfflineGetCurrentPass;
    std::function<void()> OnAudioMasterOfflineGetCurrentMetaPass;
    std::function<void(float rate)> OnAudioMasterSetOutputSampleRate;
    std::function<void()> OnAudioMasterUpdateDisplay;
    std::function<void(VstInt32 index)> OnAudioMasterBeginEdit;
    std::function<void(VstInt32 index)> OnAudioMasterEndEdit;
    std::function<bool(VstInt32 pin, bool isInput)> OnAudioMasterPinConnected;
    std::function<VstIntPtr(VstInt32, VstInt32, VstIntPtr, void*, float)> OnVendorSpecific;
    std::function<void()> OnShowEdit;
    std::function<void()> OnCloseEdit;
    std::function<void()> OnAfterLoad;
    std::function<void(void* events)> OnProcessEvents;
    // --- a plug-in in the plug-in host program (see RemoteEffect.h) ---
    bool InHostProgram() const { return remote_ != nullptr; }
    // The host program ended or left a request or a block unanswered: the plug-in is off for good
    // (blocks pass unchanged, requests answer 0). Any thread.
    bool HostFailed() const;
    // It failed by leaving a request or a block unanswered (rather than by ending).
    bool HostFailedBecauseHung() const;
    // A Windows plug-in's editor: the X11 window Wine shows it in, to be placed into ours; 0 when
    // there is none.
    std::uint64_t HostEditorWindow() const;
    void PlaceHostEditor(int x, int y);
    // UI thread: notices a host program that ended, delivers what the plug-in reported from its
    // other threads.
    void PollHost();
    // Runs before Wine makes its prefix, which takes some seconds (the first Windows plug-in).
    std::function<void()> OnPreparingHost;

    // The plug-in asks for its editor's window to be this size (audioMasterSizeWindow, UI
    // thread); true when it was resized. The host window sets it.
    std::function<bool(int width, int height)> OnSizeWindow;

private:
    std::string askText(VstInt32 opcode); // the text when the answer is not 0
    AEffect* openTwin();
    void closeTwins(int keep);

    TVstPlugIns& collection_;
    platform::SharedLibrary library_;
    std::unique_ptr<RemoteEffect> remote_;
    std::string loadError_; // a text for the user from the last failed load, or empty
    VstEntryProc entryPoint_ = nullptr;
    std::atomic<AEffect*> effect_{nullptr};
    bool active_ = false;
    TGUIStyle guiStyle_ = gsDefault;
    VstInt32 cachedInputs_ = 0;
    VstInt32 cachedOutputs_ = 0;
    VstInt32 cachedPrograms_ = 0;
    VstInt32 cachedParams_ = 0;
    VstInt32 currentProgram_ = 0;
    std::atomic<float> sampleRate_{44100.0f};
    // The other instances; read on any thread (the callback finds its caller among them), changed
    // only on the UI thread while no block runs.
    std::array<std::atomic<AEffect*>, kMaxInstances - 1> twins_{};
    std::atomic<int> twinCount_{0};
};

// The host's plug-ins, in order. Items are owned by the collection.
class TVstPlugIns {
public:
    explicit TVstPlugIns(TVstHost& host) : host_(host) {}
    TVstHost& Host() const { return host_; }

    TVstPlugIn& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    TVstPlugIn& operator[](int index) const { return *items_[static_cast<std::size_t>(index)]; }
    TVstPlugIn* First() const { return items_.empty() ? nullptr : items_.front().get(); }
    // Frees the item (which closes and releases its plug-in).
    void Delete(TVstPlugIn& item);
    void Clear();
    // The first item whose structure is `effect`; a null effect matches the first item without
    // one (plug-ins call back with null while their entry point is still running).
    TVstPlugIn* Find(const AEffect* effect) const;

private:
    TVstHost& host_;
    std::vector<std::unique_ptr<TVstPlugIn>> items_;
};

class TVstHost {
public:
    TVstHost();
    ~TVstHost();
    TVstHost(const TVstHost&) = delete;
    TVstHost& operator=(const TVstHost&) = delete;

    // The host whose collection HostCallback searches: the last one created.
    static TVstHost* Current();

    TVstPlugIns& VstPlugIns() { return plugIns_; }
    TVstTimeInformation& VstTimeInfo() { return timeInfo_; }

    VstInt32 LatencyInput = 0;
    VstInt32 LatencyOutput = 0;
    TVstHostLanguage Language = kVstLangEnglish;
    VstInt32 NumAutomatableParameters = 0;
    VstInt32 ParameterQuantization = 0;
    bool ManageIdleAutomaticly = false;
    std::string VendorString;
    std::string ProductString;
    std::string PlugInDir;
    VstInt32 VendorVersion = 0;

    // Stores the size and sends effSetBlockSize to every item with a plug-in.
    void setBlockSize(VstInt32 size);
    // Stores the tempo and copies it to the time information.
    void setTempo(float tempo);

    // --- what the callback keeps between calls (UI thread) ---
    // Runs the file selector's dialog; true when the user confirmed. Tests replace it.
    std::function<bool(QFileDialog&)> RunFileDialog;
    std::unique_ptr<QFileDialog> HostFileDialog;
    std::vector<std::string> HostFileDialogPaths; // the texts handed back to the plug-in
    std::vector<char*> HostFileDialogPathList;    // returnMultiplePaths
    std::vector<std::unique_ptr<QWidget>> HostWindows;

    std::function<void()> OnCreate;
    std::function<void()> OnDestroy;

private:
    TVstPlugIns plugIns_{*this};
    TVstTimeInformation timeInfo_;
};

} // namespace orvanta::vst
