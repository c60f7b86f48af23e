// dsp_orvanta: the DSP plug-in library that comes with Orvanta. Two modules a listener tells
// apart at once: a stereo widener (the side signal raised by its width setting) and a gentle
// peak limiter (peaks held under a ceiling, released slowly so it does not pump). Each has a small
// settings dialog. Built only against <orvanta/WinampDsp.h>, like any other plug-in.
//
// Settings are atomics: Config writes them on the UI thread while ModifySamples reads them on the
// audio thread. The processing state belongs to the audio thread alone.
#include <orvanta/WinampDsp.h>

#include "SettingsDialog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::int16_t saturate(float v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0f, 32767.0f)));
}

// --- stereo widener ----------------------------------------------------------------------------
// Mid/side: the mid (L+R)/2 stays, the side (L-R)/2 is multiplied by width/100, so 200 % raises
// the side by 6 dB and 100 % leaves the sound as it is.
std::atomic<int> widthPercent{200};

int widenerModify(OrvantaDspModule*, short* samples, int numsamples, int bps, int nch, int) {
    if (bps != 16 || nch != 2)
        return numsamples; // only plain stereo has a side to widen
    const float width = static_cast<float>(widthPercent.load(std::memory_order_relaxed)) / 100.0f;
    for (int i = 0; i < numsamples; ++i) {
        short* frame = samples + 2 * i;
        const float mid = 0.5f * (static_cast<float>(frame[0]) + static_cast<float>(frame[1]));
        const float side =
            0.5f * (static_cast<float>(frame[0]) - static_cast<float>(frame[1])) * width;
        frame[0] = saturate(mid + side);
        frame[1] = saturate(mid - side);
    }
    return numsamples;
}

void widenerConfig(OrvantaDspModule*) {
    int value = widthPercent.load();
    if (orvanta_dsp::askSetting(QT_TRANSLATE_NOOP("DspSettings", "立体声扩展"),
                                QT_TRANSLATE_NOOP("DspSettings", "宽度"), "%", 100, 300, value))
        widthPercent.store(value);
}

// --- gentle peak limiter -----------------------------------------------------------------------
// The gain follows the loudest channel with an instant attack (no peak passes the ceiling) and a
// 150 ms release (no audible pumping on short peaks).
std::atomic<int> ceilingDb{-6};
float envelope = 0.0f; // audio thread only
int envelopeRate = 0;
float releaseFactor = 0.0f;

int limiterInit(OrvantaDspModule*) {
    envelope = 0.0f;
    envelopeRate = 0;
    return 0;
}

int limiterModify(OrvantaDspModule*, short* samples, int numsamples, int bps, int nch, int srate) {
    if (bps != 16 || nch < 1 || srate <= 0)
        return numsamples;
    if (srate != envelopeRate) {
        envelopeRate = srate;
        releaseFactor = std::exp(-1.0f / (0.150f * static_cast<float>(srate)));
    }
    const float ceiling =
        32767.0f *
        std::pow(10.0f, static_cast<float>(ceilingDb.load(std::memory_order_relaxed)) / 20.0f);
    for (int i = 0; i < numsamples; ++i) {
        short* frame = samples + i * nch;
        float peak = 0.0f;
        for (int c = 0; c < nch; ++c)
            peak = std::max(peak, std::fabs(static_cast<float>(frame[c])));
        envelope = std::max(peak, envelope * releaseFactor);
        const float gain = envelope > ceiling ? ceiling / envelope : 1.0f;
        for (int c = 0; c < nch; ++c)
            frame[c] = saturate(static_cast<float>(frame[c]) * gain);
    }
    return numsamples;
}

void limiterConfig(OrvantaDspModule*) {
    int value = ceilingDb.load();
    if (orvanta_dsp::askSetting(QT_TRANSLATE_NOOP("DspSettings", "柔和峰值限制器"),
                                QT_TRANSLATE_NOOP("DspSettings", "上限"), "dB", -24, 0, value))
        ceilingDb.store(value);
}

int noInit(OrvantaDspModule*) {
    return 0;
}
void noQuit(OrvantaDspModule*) {}

// The names the host lists, in the program's language: written into these buffers from their
// source texts each time the host asks for the header (on its UI thread, after the program has
// installed its translators).
constexpr const char* kLibrarySource = QT_TRANSLATE_NOOP("DspSettings", "Orvanta DSP 效果 v1.0");
constexpr const char* kWidenerSource = QT_TRANSLATE_NOOP("DspSettings", "Orvanta 立体声扩展");
constexpr const char* kLimiterSource = QT_TRANSLATE_NOOP("DspSettings", "Orvanta 柔和峰值限制器");
char libraryName[128];
char widenerName[128];
char limiterName[128];

template <std::size_t Size> void writeName(char (&buffer)[Size], const char* source) {
    const QByteArray text = QCoreApplication::translate("DspSettings", source).toUtf8();
    const std::size_t length = std::min(Size - 1, static_cast<std::size_t>(text.size()));
    std::memcpy(buffer, text.constData(), length);
    buffer[length] = '\0';
}

OrvantaDspModule widener = {widenerName, nullptr,       nullptr, widenerConfig,
                            noInit,      widenerModify, noQuit,  nullptr};
OrvantaDspModule limiter = {limiterName, nullptr,       nullptr, limiterConfig,
                            limiterInit, limiterModify, noQuit,  nullptr};

OrvantaDspModule* getModule(int index) {
    switch (index) {
    case 0:
        return &widener;
    case 1:
        return &limiter;
    default:
        return nullptr;
    }
}

OrvantaDspHeader header = {ORVANTA_DSP_HEADER_VERSION, libraryName, getModule};

} // namespace

extern "C" __attribute__((visibility("default"))) const OrvantaDspHeader* winampDSPGetHeader2() {
    writeName(libraryName, kLibrarySource);
    writeName(widenerName, kWidenerSource);
    writeName(limiterName, kLimiterSource);
    return &header;
}
