// HostCallback: the host's answers to the plug-ins' requests.
#include "plugins/vst/VstHostCallback.h"

#include "platform/ForeignCall.h"
#include "plugins/vst/VstHostComponent.h"

#include <cmath>
#include <cstring>

namespace orvanta::vst {

namespace {

// The can-do words in the order of THostCanDo.
constexpr const char* kCanDoWords[hcdCount] = {
    "sendVstEvents",
    "sendVstMidiEvent",
    "sendVstTimeInfo",
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "receiveVstTimeInfo",
    "reportConnectionChanges",
    "acceptIOChanges",
    "sizeWindow",
    "asyncProcessing",
    "offline",
    "supplyIdle",
    "supportShell",
    "openFileSelector",
    "closeFileSelector",
    "editFile",
    "shellCategory",
    "startStopProcess",
};

// The empty text the host's vendor and product strings are; plug-ins get its copy.
void copyEmptyText(void* ptr) {
    if (ptr)
        static_cast<char*>(ptr)[0] = '\0';
}

template <typename F> void fire(const F& hook) {
    if (hook)
        hook();
}

VstIntPtr answer(TVstHost* host, TVstPlugIn* item, AEffect* effect, VstInt32 opcode, VstInt32 index,
                 VstIntPtr value, void* ptr, float opt) {
    switch (opcode & 0xFF) {
    case audioMasterAutomate:
        if (item) {
            item->MirrorParameter(effect, index, opt);
            if (item->OnAudioMasterAutomate)
                item->OnAudioMasterAutomate(index, opt);
        }
        return 0;
    case audioMasterVersion:
        return VstVersion.load();
    case audioMasterCurrentId:
        if (item)
            item->VstDispatch(effIdentify);
        return 0;
    case audioMasterIdle:
        if (item) {
            item->NeedIdle.store(true);
            fire(item->OnAudioMasterIdle);
            if (host && host->ManageIdleAutomaticly) {
                item->EditIdle();
                TVstPlugIns& all = host->VstPlugIns();
                for (int i = 0; i < all.Count(); ++i)
                    if (all[i].EditVisible)
                        all[i].EditIdle();
            }
        }
        return 0;
    case audioMasterPinConnected:
        if (item && item->OnAudioMasterPinConnected)
            return item->OnAudioMasterPinConnected(index, value == 0) ? 0 : 1;
        return 0;
    case audioMasterWantMidi:
        if (item)
            fire(item->OnAudioMasterWantMidi);
        return 0;
    case audioMasterGetTime:
        return host ? reinterpret_cast<VstIntPtr>(host->VstTimeInfo().record()) : 0;
    case audioMasterProcessEvents:
        if (item && item->OnProcessEvents)
            item->OnProcessEvents(ptr);
        return 0;
    case audioMasterTempoAt:
        return static_cast<VstIntPtr>(std::lround(Tempo.load())) * 10000;
    case audioMasterGetNumAutomatableParameters:
        return host ? host->NumAutomatableParameters : 0;
    case audioMasterGetParameterQuantization:
        return value == -1 && host ? host->ParameterQuantization : 0;
    case audioMasterIOChanged:
        if (item) {
            item->CacheCounts();
            fire(item->OnAudioMasterIOChanged);
        }
        return 0;
    case audioMasterNeedIdle:
        if (item) {
            item->NeedIdle.store(true);
            fire(item->OnAudioMasterNeedIdle);
            if (host && host->ManageIdleAutomaticly)
                item->Idle();
        }
        return 0;
    case audioMasterSizeWindow:
        return item ? SizeEditorWindow(*item, index, static_cast<int>(value)) : 0;
    case audioMasterGetSampleRate:
        return std::lround(HostSampleRate.load());
    case audioMasterGetBlockSize:
        return BlockSize.load();
    case audioMasterGetInputLatency:
        return host ? host->LatencyInput : 0;
    case audioMasterGetOutputLatency:
        return host ? host->LatencyOutput : 0;
    case audioMasterWillReplaceOrAccumulate:
        return item ? item->ReplaceOrAccumulate : 0;
    case audioMasterGetCurrentProcessLevel:
        return item ? item->CurrentProcessLevel : 0;
    case audioMasterGetAutomationState:
        return item ? item->AutomationState : 0;
    case audioMasterOfflineStart:
        if (item)
            fire(item->OnAudioMasterOfflineStart);
        return 0;
    case audioMasterOfflineRead:
        if (item && item->OnAudioMasterOfflineRead)
            item->OnAudioMasterOfflineRead(ptr);
        return 0;
    case audioMasterOfflineWrite:
        if (item && item->OnAudioMasterOfflineWrite)
            item->OnAudioMasterOfflineWrite(ptr);
        return 0;
    case audioMasterOfflineGetCurrentPass:
        if (item)
            fire(item->OnAudioMasterOfflineGetCurrentPass);
        return 0;
    case audioMasterOfflineGetCurrentMetaPass:
        if (item)
            fire(item->OnAudioMasterOfflineGetCurrentMetaPass);
        return 0;
    case audioMasterSetOutputSampleRate:
        if (item && item->OnAudioMasterSetOutputSampleRate)
            item->OnAudioMasterSetOutputSampleRate(opt);
        HostSampleRate.store(opt);
        return 0;
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
        copyEmptyText(ptr);
        return 0;
    case audioMasterGetVendorVersion:
        return host ? host->VendorVersion : 0;
    case audioMasterVendorSpecific:
        if (item && item->OnVendorSpecific)
            return item->OnVendorSpecific(opcode & 0xFF, index, value, ptr, opt);
        return 0;
    case audioMasterCanDo:
        return CanDoAnswer(static_cast<const char*>(ptr));
    case audioMasterGetLanguage:
        return host ? host->Language : 0;
    case audioMasterOpenWindow:
        if (host)
            OpenHostWindow(*host, static_cast<VstWindow*>(ptr));
        return 0;
    case audioMasterGetDirectory:
        return host ? reinterpret_cast<VstIntPtr>(host->PlugInDir.c_str()) : 0;
    case audioMasterUpdateDisplay:
        if (item)
            fire(item->OnAudioMasterUpdateDisplay);
        return 0;
    case audioMasterBeginEdit:
        if (item && item->OnAudioMasterBeginEdit)
            item->OnAudioMasterBeginEdit(index);
        return 0;
    case audioMasterEndEdit:
        if (item && item->OnAudioMasterEndEdit)
            item->OnAudioMasterEndEdit(index);
        return 0;
    case audioMasterOpenFileSelector:
        return host ? OpenFileSelector(*host, static_cast<VstFileSelect*>(ptr)) : 0;
    case audioMasterCloseFileSelector:
        if (host)
            CloseFileSelector(*host, static_cast<VstFileSelect*>(ptr));
        return 0;
    default:
        // audioMasterSetTime, the window and speaker requests, the file editing requests and
        // every opcode the interface does not know: nothing to do.
        return 0;
    }
}

} // namespace

VstIntPtr CanDoAnswer(const char* question) {
    if (!question)
        return 0;
    const std::size_t length = strnlen(question, 255);
    const std::uint32_t canDos = CanDos.load();
    for (int i = 0; i < hcdCount; ++i) {
        const char* word = kCanDoWords[i];
        if (std::strlen(word) == length && std::memcmp(word, question, length) == 0)
            return (canDos >> i) & 1u ? 1 : 0;
    }
    return 0;
}

VstIntPtr HostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) noexcept {
    VstIntPtr result = 0;
    platform::PluginFpEnvironment fp;
    const bool ok = platform::GuardedCall([&] {
        TVstHost* host = TVstHost::Current();
        TVstPlugIn* item = host ? host->VstPlugIns().Find(effect) : nullptr;
        result = answer(host, item, effect, opcode, index, value, ptr, opt);
    });
    return ok ? result : 0;
}

} // namespace orvanta::vst
