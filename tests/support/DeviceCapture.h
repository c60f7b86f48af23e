#pragma once
// What the null device's thread mixed, interleaved stereo at 44.1 kHz, drained while a test lets
// the program run. It must outlive every running engine, whose device thread writes into it.

#include "engine/output/NullDevice.h"
#include "engine/output/SpscRing.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <vector>

namespace orvanta::testing {

class DeviceCapture {
public:
    DeviceCapture() { engine::output::NullDevice::setCapture(&ring_); }
    ~DeviceCapture() { engine::output::NullDevice::setCapture(nullptr); }
    DeviceCapture(const DeviceCapture&) = delete;
    DeviceCapture& operator=(const DeviceCapture&) = delete;

    void drain() {
        float block[4096];
        while (std::size_t n = ring_.read(block, 4096))
            samples.insert(samples.end(), block, block + n);
    }
    std::size_t frames() const { return samples.size() / 2; }
    std::vector<float> left() const {
        std::vector<float> out(frames());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = samples[2 * i];
        return out;
    }
    // Lets the program run (timers, the engine's threads) for a while, collecting the sound.
    void runFor(int ms, const std::function<bool()>& until = nullptr) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && !(until && until())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            drain();
        }
        drain();
    }
    std::vector<float> samples;

private:
    engine::output::SpscRing<float> ring_{44100 * 2 * 30};
};

} // namespace orvanta::testing
