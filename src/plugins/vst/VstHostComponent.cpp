#include "plugins/vst/VstHostComponent.h"

#include "platform/ForeignCall.h"
#include "platform/LibraryProbe.h"
#include "plugins/vst/RemoteEffect.h"
#include "plugins/vst/VstMath.h"

#include <QFileDialog>
#include <QWidget>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace orvanta::vst {

namespace {

std::atomic<TVstHost*> gCurrentHost{nullptr};

// A plug-in that keeps naming shell members would hang the window; no real shell has this many.
constexpr int kMaxShellNames = 4096;

// Answers of the plug-in's text questions: the plug-in is told 255 bytes, but gets more room so
// that one writing a little past the end does not hit our stack frame.
constexpr std::size_t kTextBufferSize = 1024;
constexpr std::size_t kTextLimit = 255;

// Requests that change a plug-in's state: they go to every instance, so all stay in step.
bool reachesEveryInstance(VstInt32 opcode) {
    switch (opcode) {
    case effSetProgram:
    case effSetProgramName:
    case effSetSampleRate:
    case effSetBlockSize:
    case effMainsChanged:
    case effSetChunk:
    case effSetBlockSizeAndSampleRate:
    case effSetBypass:
    case effBeginLoadProgram:
    case effIdle:
        return true;
    default:
        return false;
    }
}

VstIntPtr guardedDispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                          void* ptr, float opt) {
    VstIntPtr answer = 0;
    // The environment object lives outside the guard: a fault leaves the guarded frame by a jump
    // that runs no destructors.
    platform::PluginFpEnvironment fp;
    const bool ok = platform::GuardedCall(
        [&] { answer = effect->dispatcher(effect, opcode, index, value, ptr, opt); });
    return ok ? answer : 0;
}

std::string lowerExtension(const std::string& fileName) {
    std::string ext = std::filesystem::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

} // namespace

// --- TVstTimeInformation -------------------------------------------------------------------------

TVstTimeInformation::TVstTimeInformation() {
    info_.sampleRate = 44100.0;
    info_.timeSigNumerator = 4;
    info_.timeSigDenominator = 4;
    info_.smpteFrameRate = 1;
    info_.flags = (1 << vtiTransportPlaying) | (1 << vtiNanosValid) | (1 << vtiPpqPosValid) |
                  (1 << vtiTempoValid) | (1 << vtiBarsValid) | (1 << vtiTimeSigValid) |
                  (1 << vtiSmpteValid) | (1 << vtiClockValid);
}

void TVstTimeInformation::setDouble(double& field, double v) {
    std::atomic_ref<double> ref(field);
    if (ref.load(std::memory_order_relaxed) == v)
        return;
    ref.store(v, std::memory_order_relaxed);
    changed();
}

void TVstTimeInformation::setInt(VstInt32& field, VstInt32 v) {
    std::atomic_ref<VstInt32> ref(field);
    if (ref.load(std::memory_order_relaxed) == v)
        return;
    ref.store(v, std::memory_order_relaxed);
    changed();
}

void TVstTimeInformation::setSampleRate(double v) {
    setDouble(info_.sampleRate, v);
    HostSampleRate.store(static_cast<float>(v));
}

void TVstTimeInformation::setFlags(std::uint16_t flags) {
    std::atomic_ref<VstInt32>(info_.flags).store(flags, std::memory_order_relaxed);
}

void TVstTimeInformation::changed() {
    if (OnChange)
        OnChange();
}

// --- TVstPlugIns ---------------------------------------------------------------------------------

TVstPlugIn& TVstPlugIns::Add() {
    items_.push_back(std::make_unique<TVstPlugIn>(*this));
    return *items_.back();
}

void TVstPlugIns::Delete(TVstPlugIn& item) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const std::unique_ptr<TVstPlugIn>& p) { return p.get() == &item; });
    if (it == items_.end())
        return;
    // The item closes and releases its plug-in first; while it does, the callback no longer finds
    // it (its slot is empty), so a plug-in calling back from effClose reaches no half-gone item.
    it->reset();
    items_.erase(it);
}

void TVstPlugIns::Clear() {
    while (!items_.empty())
        Delete(*items_.front());
}

TVstPlugIn* TVstPlugIns::Find(const AEffect* effect) const {
    for (const auto& item : items_)
        if (item && (effect ? item->Owns(effect) : item->Effect() == nullptr))
            return item.get();
    return nullptr;
}

// --- TVstHost ------------------------------------------------------------------------------------

TVstHost::TVstHost() {
    HostSampleRate.store(44100.0f);
    BlockSize.store(2048);
    CanDos.store(0x20FFF);
    RunFileDialog = [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
    gCurrentHost.store(this);
    if (OnCreate)
        OnCreate();
}

TVstHost::~TVstHost() {
    if (OnDestroy)
        OnDestroy();
    plugIns_.Clear();
    // The Wine server our Windows plug-ins started ends with the host.
    RemoteEffect::EndWine();
    HostFileDialog.reset();
    HostWindows.clear();
    // A host that is gone must not be searched by a late callback.
    TVstHost* self = this;
    gCurrentHost.compare_exchange_strong(self, nullptr);
}

TVstHost* TVstHost::Current() {
    return gCurrentHost.load();
}

void TVstHost::setBlockSize(VstInt32 size) {
    BlockSize.store(size);
    for (int i = 0; i < plugIns_.Count(); ++i)
        if (plugIns_[i].Effect())
            plugIns_[i].VstDispatch(effSetBlockSize, 0, size);
}

void TVstHost::setTempo(float tempo) {
    Tempo.store(tempo);
    timeInfo_.setTempo(tempo);
}

// --- TVstPlugIn ----------------------------------------------------------------------------------

TVstPlugIn::TVstPlugIn(TVstPlugIns& collection) : collection_(collection) {
    DisplayName = "TVstPlugIn";
}

TVstPlugIn::~TVstPlugIn() {
    if (EditVisible)
        CloseEdit();
    Unload();
}

VstIntPtr TVstPlugIn::VstDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
    AEffect* effect = Effect();
    if (!effect)
        return 0;
    const VstIntPtr answer = guardedDispatch(effect, opcode, index, value, ptr, opt);
    if (reachesEveryInstance(opcode)) {
        const int twins = twinCount_.load(std::memory_order_acquire);
        for (int i = 0; i < twins; ++i)
            if (AEffect* twin = twins_[static_cast<std::size_t>(i)].load(std::memory_order_acquire))
                guardedDispatch(twin, opcode, index, value, ptr, opt);
    }
    return answer;
}

AEffect* TVstPlugIn::Instance(int index) const {
    if (index == 0)
        return Effect();
    if (index < 1 || index > twinCount_.load(std::memory_order_acquire))
        return nullptr;
    return twins_[static_cast<std::size_t>(index - 1)].load(std::memory_order_acquire);
}

bool TVstPlugIn::Owns(const AEffect* effect) const {
    if (!effect)
        return false;
    if (Effect() == effect)
        return true;
    const int twins = twinCount_.load(std::memory_order_acquire);
    for (int i = 0; i < twins; ++i)
        if (twins_[static_cast<std::size_t>(i)].load(std::memory_order_acquire) == effect)
            return true;
    return false;
}

AEffect* TVstPlugIn::openTwin() {
    AEffect* first = Effect();
    if (!first || !entryPoint_)
        return nullptr;
    AEffect* twin = nullptr;
    {
        platform::PluginFpEnvironment fp;
        VstEntryProc main = entryPoint_;
        if (!platform::GuardedCall([&] { twin = main(&HostCallback); }))
            twin = nullptr;
    }
    if (!twin || twin == first || Owns(twin))
        return nullptr; // a plug-in that hands out one structure only cannot run twice
    VstInt32 magic = 0;
    VstInt32 id = 0;
    if (!platform::GuardedCall([&] {
            magic = twin->magic;
            id = twin->uniqueID;
        }) ||
        magic != kEffectMagic)
        return nullptr;
    if (id != UniqueID()) {
        guardedDispatch(twin, effClose, 0, 0, nullptr, 0.0f);
        return nullptr;
    }
    guardedDispatch(twin, effOpen, 0, 0, nullptr, 0.0f);
    guardedDispatch(twin, effSetSampleRate, 0, 0, nullptr, SampleRate());
    guardedDispatch(twin, effSetBlockSize, 0, BlockSize.load(), nullptr, 0.0f);
    guardedDispatch(twin, effSetBypass, 0, 0, nullptr, 0.0f);

    // The new instance takes over the first one's program and state.
    const VstIntPtr program = guardedDispatch(first, effGetProgram, 0, 0, nullptr, 0.0f);
    guardedDispatch(twin, effSetProgram, 0, program, nullptr, 0.0f);
    if (HasOption(effFlagsProgramChunks)) {
        void* data = nullptr;
        const VstIntPtr size = guardedDispatch(first, effGetChunk, 1, 0, &data, 0.0f);
        if (size > 0 && data)
            guardedDispatch(twin, effSetChunk, 1, size, data, 0.0f);
    } else {
        const VstInt32 params = std::max(numParams(), 0);
        platform::PluginFpEnvironment fp;
        platform::GuardedCall([&] {
            for (VstInt32 i = 0; i < params; ++i)
                twin->setParameter(twin, i, first->getParameter(first, i));
        });
    }
    guardedDispatch(twin, effMainsChanged, 0, 1, nullptr, 0.0f);
    return twin;
}

void TVstPlugIn::closeTwins(int keep) {
    for (int n = twinCount_.load(); n > keep; --n) {
        auto& slot = twins_[static_cast<std::size_t>(n - 1)];
        AEffect* twin = slot.load();
        // Out of the count first, so the callback no longer finds it while it closes.
        twinCount_.store(n - 1, std::memory_order_release);
        slot.store(nullptr, std::memory_order_release);
        if (twin) {
            guardedDispatch(twin, effMainsChanged, 0, 0, nullptr, 0.0f);
            guardedDispatch(twin, effClose, 0, 0, nullptr, 0.0f);
        }
    }
}

int TVstPlugIn::SetInstanceCount(int count) {
    if (!active_ || !Effect())
        return 0;
    const int wanted = std::clamp(count, 1, kMaxInstances);
    closeTwins(wanted - 1);
    while (twinCount_.load() < wanted - 1) {
        AEffect* twin = openTwin();
        if (!twin)
            break;
        const int n = twinCount_.load();
        twins_[static_cast<std::size_t>(n)].store(twin, std::memory_order_release);
        twinCount_.store(n + 1, std::memory_order_release);
    }
    return InstanceCount();
}

void TVstPlugIn::MirrorParameter(const AEffect* from, VstInt32 index, float value) {
    // Only the first instance's changes are mirrored: the others change only through the host.
    if (!from || from != Effect())
        return;
    const int twins = twinCount_.load(std::memory_order_acquire);
    for (int i = 0; i < twins; ++i)
        if (AEffect* twin = twins_[static_cast<std::size_t>(i)].load(std::memory_order_acquire)) {
            platform::PluginFpEnvironment fp;
            platform::GuardedCall([&] { twin->setParameter(twin, index, value); });
        }
}

bool TVstPlugIn::IsInstrument() {
    return Effect() && (numInputs() <= 0 || PlugCategory == vpcSynth || HasOption(effFlagsIsSynth));
}

void TVstPlugIn::SetSampleRate(float rate) {
    HostSampleRate.store(rate);
    collection_.Host().VstTimeInfo().setSampleRate(rate);
    sampleRate_.store(rate, std::memory_order_relaxed);
    if (!active_)
        return;
    VstDispatch(effMainsChanged, 0, 0);
    VstDispatch(effSetSampleRate, 0, 0, nullptr, rate);
    VstDispatch(effMainsChanged, 0, 1);
}

bool TVstPlugIn::Load(const std::string& fileName) {
    Unload();
    entryPoint_ = nullptr;
    loadError_.clear();

    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec))
        return false; // "File ... does not exists": kept inside, the caller reports kNotAPlugin
    const bool windows = RemoteEffect::IsWindowsPlugin(fileName);
    if (windows || (SeparateProcess.load() && lowerExtension(fileName) != ".vst3")) {
        remote_ = RemoteEffect::Start(
            fileName, windows ? RemoteEffect::Kind::Windows : RemoteEffect::Kind::Native,
            &HostCallback, loadError_, OnPreparingHost);
        if (!remote_)
            return false;
        effect_.store(remote_->Effect(), std::memory_order_release);
        if (OnAfterLoad)
            OnAfterLoad();
        DLLFileName = fileName;
        return true;
    }
    // Loaded in a process of its own first: a FIFO, or a library whose loading ends, hangs or
    // crashes that process, never reaches this one. (A plug-in in the host program above is in
    // a process of its own already.)
    if (!platform::LibraryProbe::probe("vst", fileName).offered())
        return false;
    if (!library_.load(fileName)) {
        Unload();
        return false;
    }
    const std::string ext = lowerExtension(fileName);
    void* entry = nullptr;
    if (ext == ".vst3")
        entry = library_.symbol("GetPluginFactory");
    else
        entry = library_.symbol("main");
    if (!entry)
        entry = library_.symbol("VSTPluginMain");
    if (!entry) {
        Unload();
        return false;
    }
    entryPoint_ = reinterpret_cast<VstEntryProc>(entry);

    AEffect* effect = nullptr;
    {
        platform::PluginFpEnvironment fp;
        VstEntryProc main = entryPoint_;
        if (!platform::GuardedCall([&] { effect = main(&HostCallback); }))
            effect = nullptr;
    }
    if (!effect) {
        Unload();
        return false;
    }
    effect_.store(effect, std::memory_order_release);
    if (OnAfterLoad)
        OnAfterLoad();
    DLLFileName = fileName;
    return true;
}

void TVstPlugIn::Unload() {
    try {
        CloseEdit();
        Close();
    } catch (...) {
    }
    cachedInputs_ = -1;
    cachedOutputs_ = -1;
    cachedPrograms_ = -1;
    Version = -1;
    uID.clear();
    library_.unload();
    effect_.store(nullptr, std::memory_order_release);
    remote_.reset(); // ends the host program (within 2 s, whatever the plug-in does)
}

bool TVstPlugIn::HostFailed() const {
    return remote_ && remote_->Failed();
}

bool TVstPlugIn::HostFailedBecauseHung() const {
    return remote_ && remote_->Why() == RemoteEffect::Failure::NoAnswer;
}

std::uint64_t TVstPlugIn::HostEditorWindow() const {
    return remote_ ? remote_->EditorWindow() : 0;
}

void TVstPlugIn::PlaceHostEditor(int x, int y) {
    if (remote_)
        remote_->PlaceEditor(x, y);
}

void TVstPlugIn::PollHost() {
    if (remote_)
        remote_->Poll();
}

void TVstPlugIn::Open() {
    if (active_)
        return;
    bool loaded = true;
    if (!Effect())
        loaded = Load(DLLFileName);
    EditVisible = false;
    NeedIdle.store(false);
    AEffect* effect = Effect();
    if (!effect)
        throw VstError(loaded ? kLoadError : !loadError_.empty() ? loadError_ : kNotAPlugin);

    // The structure comes from foreign code: even reading its magic is guarded.
    VstInt32 magic = 0;
    VstInt32 uniqueId = 0;
    if (!platform::GuardedCall([&] {
            magic = effect->magic;
            uniqueId = effect->uniqueID;
        }))
        magic = 0;
    if (magic != kEffectMagic) {
        Unload();
        throw VstError(kNoMagic);
    }

    if (uniqueId == 0) {
        // A shell: it names its members one by one until it answers 0. The names are not used.
        for (int n = 0; n < kMaxShellNames; ++n) {
            std::array<char, kTextBufferSize> name{};
            if (VstDispatch(effShellGetNextPlugin, 0, 0, name.data()) == 0)
                break;
        }
    }

    VstDispatch(effOpen);
    char bypass[] = "bypass";
    VstDispatch(effCanDo, 0, 0, bypass);
    sampleRate_.store(HostSampleRate.load(), std::memory_order_relaxed);
    VstDispatch(effSetSampleRate, 0, 0, nullptr, SampleRate());
    VstDispatch(effSetBlockSize, 0, BlockSize.load());
    VstDispatch(effSetBypass, 0, 0);

    active_ = true;

    uID.clear();
    const VstInt32 id = UniqueID();
    for (int shift = 24; shift >= 0; shift -= 8)
        uID.push_back(static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF));
    platform::GuardedCall([&] { Version = effect->version; });
    PluginVstVersion = static_cast<VstInt32>(VstDispatch(effGetVstVersion));
    PlugCategory = static_cast<TVstPluginCategory>(VstDispatch(effGetPlugCategory) & 0xFF);
    CacheCounts();

    VstDispatch(effMainsChanged, 0, 1);
}

void TVstPlugIn::Close() {
    if (!active_)
        return;
    while (EditVisible)
        CloseEdit();
    closeTwins(0);
    VstDispatch(effClose);
    effect_.store(nullptr, std::memory_order_release);
    active_ = false;
    Version = 0;
    PlugCategory = vpcUnknown;
    cachedInputs_ = cachedOutputs_ = cachedPrograms_ = cachedParams_ = 0;
}

void TVstPlugIn::CacheCounts() {
    AEffect* effect = Effect();
    if (!effect)
        return;
    platform::GuardedCall([&] {
        cachedInputs_ = effect->numInputs;
        cachedOutputs_ = effect->numOutputs;
        cachedPrograms_ = effect->numPrograms;
        cachedParams_ = effect->numParams;
    });
}

// --- slots ---

void TVstPlugIn::SetParameter(VstInt32 index, float value) {
    AEffect* effect = Effect();
    if (!effect)
        return;
    effect->setParameter(effect, index, value);
    const int twins = twinCount_.load(std::memory_order_acquire);
    for (int i = 0; i < twins; ++i)
        if (AEffect* twin = twins_[static_cast<std::size_t>(i)].load(std::memory_order_acquire))
            twin->setParameter(twin, index, value);
}

float TVstPlugIn::GetParameter(VstInt32 index) {
    if (AEffect* effect = Effect())
        return effect->getParameter(effect, index);
    return 0.0f;
}

void TVstPlugIn::Process(float** inputs, float** outputs, VstInt32 frames) {
    if (AEffect* effect = Effect())
        effect->process(effect, inputs, outputs, frames);
}

void TVstPlugIn::ProcessReplacing(float** inputs, float** outputs, VstInt32 frames) {
    if (AEffect* effect = Effect())
        effect->processReplacing(effect, inputs, outputs, frames);
}

void TVstPlugIn::ProcessDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) {
    if (AEffect* effect = Effect())
        effect->processDoubleReplacing(effect, inputs, outputs, frames);
}

// --- editor and idle ---

bool TVstPlugIn::EditOpen(void* parent, VstIntPtr display) {
    if (OnShowEdit)
        OnShowEdit();
    EditVisible = VstDispatch(effEditOpen, 0, display, parent) > 0;
    return EditVisible;
}

void TVstPlugIn::EditGetRect(ERect& rect) {
    if (!active_)
        return;
    ERect* given = nullptr;
    VstDispatch(effEditGetRect, 0, 0, &given);
    if (given)
        platform::GuardedCall([&] { rect = *given; });
}

void TVstPlugIn::CloseEdit() {
    if (!Effect())
        return;
    if (OnCloseEdit)
        OnCloseEdit();
    if (HasOption(effFlagsHasEditor) && guiStyle_ == gsDefault && EditVisible) {
        if ((VstDispatch(effEditClose) & 0xFF) == 0)
            EditVisible = false;
    }
    EditVisible = false;
}

void TVstPlugIn::EditIdle() {
    if (EditVisible)
        VstDispatch(effEditIdle);
}

void TVstPlugIn::Idle() {
    if (NeedIdle.load(std::memory_order_relaxed))
        VstDispatch(effIdle);
}

void TVstPlugIn::SetBlockSizeAndSampleRate(VstInt32 frames, float rate) {
    VstDispatch(effSetBlockSizeAndSampleRate, 0, frames, nullptr, rate);
}

void TVstPlugIn::setGUIStyle(TGUIStyle style) {
    if (EditVisible)
        throw VstError(kCloseEditorFirst);
    guiStyle_ = style;
}

// --- properties ---

VstInt32 TVstPlugIn::numInputs() const {
    VstInt32 n = cachedInputs_;
    if (AEffect* effect = Effect())
        platform::GuardedCall([&] { n = effect->numInputs; });
    return n;
}

VstInt32 TVstPlugIn::numOutputs() const {
    VstInt32 n = cachedOutputs_;
    if (AEffect* effect = Effect())
        platform::GuardedCall([&] { n = effect->numOutputs; });
    return n;
}

VstInt32 TVstPlugIn::numPrograms() const {
    VstInt32 n = cachedPrograms_;
    if (AEffect* effect = Effect())
        platform::GuardedCall([&] { n = effect->numPrograms; });
    return n;
}

VstInt32 TVstPlugIn::numParams() const {
    VstInt32 n = cachedParams_;
    if (AEffect* effect = Effect())
        platform::GuardedCall([&] { n = effect->numParams; });
    return n;
}

std::uint16_t TVstPlugIn::EffectOptions() const {
    VstInt32 flags = 0;
    if (AEffect* effect = Effect())
        platform::GuardedCall([&] { flags = effect->flags; });
    return static_cast<std::uint16_t>(flags & 0xFFFF);
}

VstInt32 TVstPlugIn::InitialDelay() const {
    VstInt32 delay = 0;
    if (AEffect* effect = Effect())
        platform::GuardedCall([&] { delay = effect->initialDelay; });
    return delay;
}

VstInt32 TVstPlugIn::UniqueID() const {
    VstInt32 id = 0;
    if (AEffect* effect = Effect())
        platform::GuardedCall([&] { id = effect->uniqueID; });
    return id;
}

VstInt32 TVstPlugIn::ProgramNr() {
    if (!active_)
        return -1;
    currentProgram_ = static_cast<VstInt32>(VstDispatch(effGetProgram));
    return currentProgram_;
}

void TVstPlugIn::setProgramNr(VstInt32 program) {
    if (!active_)
        return;
    currentProgram_ = program;
    VstDispatch(effSetProgram, 0, program);
}

std::string TVstPlugIn::askText(VstInt32 opcode) {
    if (!active_)
        return {};
    std::array<char, kTextBufferSize> buffer{};
    if (VstDispatch(opcode, 0, 0, buffer.data()) == 0)
        return {};
    return std::string(buffer.data(), strnlen(buffer.data(), kTextLimit));
}

std::string TVstPlugIn::ProgramName() {
    // Plug-ins disagree on what this request answers (many say 1 for "done"), so the name is
    // whatever text the plug-in wrote, whatever the answer.
    if (!active_)
        return {};
    std::array<char, kTextBufferSize> buffer{};
    VstDispatch(effGetProgramName, 0, 0, buffer.data());
    return std::string(buffer.data(), strnlen(buffer.data(), kTextLimit));
}

void TVstPlugIn::setProgramName(const std::string& name) {
    if (!active_)
        return;
    std::array<char, kTextBufferSize> buffer{};
    std::memcpy(buffer.data(), name.data(), std::min(name.size(), kTextLimit));
    VstDispatch(effSetProgramName, 0, 0, buffer.data());
}

std::string TVstPlugIn::ParameterText(VstInt32 opcode, VstInt32 index) {
    if (!active_)
        return {};
    std::array<char, kTextBufferSize> buffer{};
    VstDispatch(opcode, index, 0, buffer.data());
    return std::string(buffer.data(), strnlen(buffer.data(), kTextLimit));
}

std::string TVstPlugIn::VendorString() {
    return askText(effGetVendorString);
}

std::string TVstPlugIn::ProductString() {
    return askText(effGetProductString);
}

std::string TVstPlugIn::EffectName() {
    return askText(effGetEffectName);
}

VstInt32 TVstPlugIn::VendorVersion() {
    if (!active_)
        return -1;
    return static_cast<VstInt32>(VstDispatch(effGetVendorVersion));
}

} // namespace orvanta::vst
