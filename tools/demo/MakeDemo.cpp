// Renders the player's demo piece: a short tune of our own (melody, chords, bass and a soft
// beat), written as a FLAC file so the build ships real music without any third-party audio.
//   make_demo <output file>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Synthesises a short stereo tune in memory and saves it as a 16-bit FLAC file. The main function
// walks the bars and places tones, kicks and hats by start time in seconds; each adds its samples
// to the same two float channels, so voices overlap freely and may sum beyond 1.0. Only once
// everything is mixed can the fade, the peak search and the conversion to integers run, in that
// order.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 60.0 / 112.0; // seconds per beat at 112 bpm

// Equal temperament around note 69 at 440 Hz: 12 steps double the pitch, so 81 gives 880 Hz and 60
// about 261.6 Hz.
double noteHz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

struct Mix {
    std::vector<float> left, right;
    // The right channel takes its size from the left, so left must stay declared first: members
    // are initialised in declaration order.
    explicit Mix(double seconds) : left(static_cast<size_t>(seconds * kRate)), right(left.size()) {}

    // A plucked, slightly bright tone with an exponential decay, panned between the channels.
    void tone(double start, double length, int midi, double level, double pan, double bright) {
        const double hz = noteHz(midi);
        const auto first = static_cast<size_t>(start * kRate);
        const auto count = static_cast<size_t>(length * kRate);
        // The second condition cuts off a note that would run past the end of the mix.
        for (size_t i = 0; i < count && first + i < left.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            // An 8 ms rise and a 50 ms fall to zero keep the note from clicking at its edges.
            const double attack = std::min(1.0, t / 0.008);
            const double release = std::min(1.0, (length - t) / 0.05);
            const double env = attack * release * std::exp(-t * 2.2);
            const double ph = 2 * kPi * hz * t;
            const double s = std::sin(ph) + bright * 0.5 * std::sin(2 * ph) +
                             bright * 0.25 * std::sin(3 * ph + 0.3);
            const double v = s * env * level;
            // Linear panning: 0 is fully left, 1 fully right, and 0.5 gives each side half.
            left[first + i] += static_cast<float>(v * (1.0 - pan));
            right[first + i] += static_cast<float>(v * pan);
        }
    }

    void kick(double start) {
        const auto first = static_cast<size_t>(start * kRate);
        for (size_t i = 0; i < kRate / 4 && first + i < left.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            // The frequency term drops quickly from 140 towards 50, which gives the drum its
            // thump.
            const double hz = 50.0 + 90.0 * std::exp(-t * 30.0);
            const double v = std::sin(2 * kPi * hz * t) * std::exp(-t * 12.0) * 0.55;
            left[first + i] += static_cast<float>(v);
            right[first + i] += static_cast<float>(v);
        }
    }

    // The generator is passed by reference so that each hit continues the sequence instead of
    // repeating the same noise.
    void hat(double start, std::mt19937& noise) {
        std::uniform_real_distribution<double> white(-1.0, 1.0);
        const auto first = static_cast<size_t>(start * kRate);
        double last = 0.0;
        for (size_t i = 0; i < kRate / 20 && first + i < left.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double n = white(noise);
            const double v = (n - last) * std::exp(-t * 80.0) * 0.08; // high-passed noise
            last = n;
            left[first + i] += static_cast<float>(v * 0.7);
            right[first + i] += static_cast<float>(v);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo <output.flac>\n");
        return 2;
    }
    // Four chords (I - vi - IV - V in C), eight bars, twice through.
    const int chords[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    const int bass[4] = {36, 33, 29, 31};
    const int melody[32] = {76, 74, 72, 74, 76, 76, 76, 79, 77, 76, 74, 72, 72, 74, 76, 72,
                            74, 72, 69, 72, 74, 76, 77, 76, 74, 71, 74, 79, 77, 74, 71, 72};
    const int bars = 16;
    // The extra 2 seconds leave room after the last bar.
    Mix mix(bars * 4 * kBeat + 2.0);
    std::mt19937 noise(7);
    for (int bar = 0; bar < bars; ++bar) {
        const double t0 = bar * 4 * kBeat;
        const int c = bar % 4;
        for (int k = 0; k < 3; ++k)
            mix.tone(t0, 4 * kBeat, chords[c][k], 0.07, 0.3 + 0.2 * k, 0.2);
        mix.tone(t0, 2 * kBeat, bass[c], 0.22, 0.5, 0.6);
        // The second half of the bar plays the bass a fifth (7 semitones) higher.
        mix.tone(t0 + 2 * kBeat, 2 * kBeat, bass[c] + 7, 0.18, 0.5, 0.6);
        for (int beat = 0; beat < 4; ++beat) {
            if (beat % 2 == 0)
                mix.kick(t0 + beat * kBeat);
            mix.hat(t0 + (beat + 0.5) * kBeat, noise);
        }
        if (bar >= 4) {
            for (int n = 0; n < 2; ++n) {
                // Two notes per bar, counted from bar 4: bar 5 takes entries 2 and 3.
                const int note = melody[((bar - 4) * 2 + n) % 32];
                mix.tone(t0 + n * 2 * kBeat, 2 * kBeat, note, 0.16, 0.6, 0.35);
                mix.tone(t0 + n * 2 * kBeat + kBeat, kBeat, note - 12 + 7, 0.06, 0.4, 0.2);
            }
        }
    }
    // Fade out over the last two bars and normalise to -1 dBFS.
    const size_t frames = mix.left.size();
    const size_t fade = static_cast<size_t>(8 * kBeat * kRate);
    float peak = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        // Adding on the left avoids an unsigned subtraction that would wrap if the mix were
        // shorter than the fade.
        const double g = i + fade > frames ? static_cast<double>(frames - i) / fade : 1.0;
        mix.left[i] = static_cast<float>(mix.left[i] * g);
        mix.right[i] = static_cast<float>(mix.right[i] * g);
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    }
    // One gain for both channels keeps the stereo balance, and a silent mix avoids dividing by
    // zero. The loudest sample lands near 29163, within the range of a short.
    const float gain = peak > 0 ? 0.89f / peak : 1.0f;
    std::vector<short> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        pcm[2 * i] = static_cast<short>(std::lrint(mix.left[i] * gain * 32767.0f));
        pcm[2 * i + 1] = static_cast<short>(std::lrint(mix.right[i] * gain * 32767.0f));
    }

    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "make_demo: %s\n", sf_strerror(nullptr));
        return 1;
    }
    sf_set_string(file, SF_STR_TITLE, "Orvanta 演示曲");
    // The count is in frames, so one left and right pair counts once.
    const sf_count_t written = sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return written == static_cast<sf_count_t>(frames) ? 0 : 1;
}
