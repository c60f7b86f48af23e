// Every sample rate and channel count a file comes in, through the player's OpenSource with the
// real engine on the null device: the track either plays at its own pitch, with tempo and pitch
// changes working, or is refused at open. Nothing aborts.
#include "core/EnginePlugins.h"
#include "core/Playback.h"
#include "engine/AudioEngine.h"

#include "engine/decode/AudioFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

using namespace orvanta;
using test::TempDir;

namespace {

struct Form {
    std::uint32_t rate;
    std::uint32_t channels;
};

constexpr double kToneHz = 1000.0;

class SourceForms : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override { ASSERT_TRUE(audio.init(engine::kNullDevice, 44100)); }
    void TearDown() override {
        playback.CloseSource();
        audio.free();
    }

    // What the output procedure hands out for `frames` frames of the tempo channel's format.
    std::vector<std::int16_t> pull(std::size_t frames, std::uint32_t channels) {
        std::vector<std::uint8_t> bytes(frames * channels * 2);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto want = static_cast<std::uint32_t>(
                std::min<std::size_t>(bytes.size() - done, 4608 / (2 * channels) * 2 * channels));
            const std::uint32_t got = playback.Fill(bytes.data() + done, want);
            if (got == 0)
                break;
            done += got;
        }
        std::vector<std::int16_t> samples(done / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    engine::AudioEngine audio;
    core::Playback playback{audio};
    TempDir dir;
};

} // namespace

TEST_P(SourceForms, PlaysAtItsPitchWithTempoAndPitchWorkingOrIsRefused) {
    const Form form = GetParam();
    const std::string path = dir.file("tone.wav");
    const std::size_t frames = form.rate * 4;
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, form.rate, form.channels,
                     test::sine(frames, form.channels, form.rate, kToneHz, 0.4));

    if (!playback.OpenSource(path, false)) {
        // refused: nothing is left half-open
        EXPECT_EQ(playback.TempoChannel(), 0u);
        EXPECT_EQ(playback.OutputStream(), 0u);
        ADD_FAILURE() << "refused; every form in the table is expected to play";
        return;
    }
    ASSERT_NE(playback.OutputStream(), 0u);
    const engine::ChannelInfo info = playback.SourceInfo();
    const std::uint32_t channels = info.channels;
    const std::uint32_t rate = info.frequency;
    EXPECT_LE(channels, 8u);
    EXPECT_LE(rate, 100000u);
    // the length still stands for the whole file
    const std::uint64_t length = audio.channelGetLength(playback.TempoChannel());
    EXPECT_NEAR(static_cast<double>(length) / (2.0 * channels * rate), 4.0, 0.001);

    const auto plain = pull(rate / 2, channels);
    ASSERT_EQ(plain.size(), std::size_t{rate / 2} * channels);
    EXPECT_NEAR(test::measureFrequency(plain, channels, rate), kToneHz, kToneHz * 0.01);

    const engine::Handle tempo = playback.TempoChannel();
    ASSERT_TRUE(audio.channelSetAttribute(tempo, engine::Attribute::Tempo, 20.0f));
    ASSERT_TRUE(audio.channelSetAttribute(tempo, engine::Attribute::TempoPitch, 3.0f));
    pull(rate / 4, channels); // what the stretcher held from before the change
    const std::uint64_t before = audio.channelGetPosition(tempo);
    const std::int32_t keptBefore = playback.OverflowCount();
    const auto changed = pull(rate, channels);
    ASSERT_EQ(changed.size(), std::size_t{rate} * channels);
    EXPECT_NEAR(test::measureFrequency(changed, channels, rate), kToneHz * std::pow(2.0, 3.0 / 12),
                kToneHz * 0.02);
    // a fifth faster: the source moved 1.2 times the frames taken from the tempo channel (those
    // handed out, and those the procedure keeps for its next call)
    const double moved =
        static_cast<double>(audio.channelGetPosition(tempo) - before) / (2.0 * channels);
    const double taken =
        rate + static_cast<double>(playback.OverflowCount() - keptBefore) / (2.0 * channels);
    EXPECT_NEAR(moved / taken, 1.2, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Rates, SourceForms,
                         ::testing::Values(Form{8000, 2}, Form{11025, 2}, Form{96000, 2},
                                           Form{176400, 2}, Form{192000, 2}, Form{352800, 2},
                                           Form{384000, 2}),
                         [](const auto& param) { return std::to_string(param.param.rate) + "Hz"; });

INSTANTIATE_TEST_SUITE_P(Channels, SourceForms,
                         ::testing::Values(Form{44100, 1}, Form{44100, 2}, Form{44100, 6},
                                           Form{44100, 8}, Form{44100, 16}, Form{44100, 17},
                                           Form{44100, 32}),
                         [](const auto& param) {
                             return std::to_string(param.param.channels) + "Channels";
                         });

TEST_F(SourceForms, ARateNothingCanPlayIsRefusedAtOpenWithNothingLeftOpen) {
    const std::string path = dir.file("slow.wav");
    test::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 50, 2,
                     test::sine(200, 2, 50, 5.0, 0.4));
    EXPECT_FALSE(playback.OpenSource(path, false));
    EXPECT_EQ(playback.TempoChannel(), 0u);
    EXPECT_EQ(playback.OutputStream(), 0u);
}

// The open dialogs offer exactly what the engine opens by itself: a file of each kind the fixed
// filter names opens, whatever its name says (the content decides).
TEST_F(SourceForms, EveryKindTheOpenDialogsNameOpens) {
    const auto tone = test::sine(44100 / 2, 2, 44100, kToneHz, 0.4);
    const std::map<std::string, int> sndfileKinds = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},   {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},  {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},     {"snd", SF_FORMAT_AU | SF_FORMAT_PCM_16},
        {"voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16},
    };
    // Tracker modules are told apart by their content; the fixture is a ProTracker module.
    const std::set<std::string> moduleKinds = {"mo3", "xm", "s3m", "it", "mtm"};

    std::stringstream patterns(core::kBuiltInPatterns);
    std::string pattern;
    int opened = 0;
    while (std::getline(patterns, pattern, ';')) {
        ASSERT_EQ(pattern.rfind("*.", 0), 0u) << pattern;
        const std::string ext = pattern.substr(2);
        const std::string path = dir.file("kind." + ext);
        if (ext == "mp3")
            test::writeMp3(path, 44100, 2, tone);
        else if (ext == "mod")
            test::writeTinyModule(path);
        else if (sndfileKinds.count(ext))
            test::writeSound(path, sndfileKinds.at(ext), ext == "opus" ? 48000 : 44100, 2, tone);
        else {
            EXPECT_TRUE(moduleKinds.count(ext)) << pattern << " names nothing the engine opens";
            continue;
        }
        EXPECT_TRUE(playback.OpenSource(path, false)) << pattern;
        playback.CloseSource();
        ++opened;
    }
    EXPECT_EQ(opened, 15);
}

// A source that does not open says why, in the engine's own terms.
TEST_F(SourceForms, ASourceThatDoesNotOpenSaysWhy) {
    using engine::ErrorCode;
    test::writeBytes(dir.file("noise.mp3"), test::randomBytes(20000, 7));
    test::writeSound(dir.file("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 50, 2,
                     test::sine(200, 2, 50, 5.0, 0.4));
    test::writeSound(dir.file("fine.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                     test::sine(4410, 2, 44100, kToneHz, 0.4));
    const struct {
        std::string source;
        bool isUrl;
        ErrorCode expected;
    } cases[] = {
        {dir.file("missing.wav"), false, ErrorCode::FileOpen},
        {dir.file(""), false, ErrorCode::FileOpen}, // a folder
        {dir.file("noise.mp3"), false, ErrorCode::FileFormat},
        {dir.file("slow.wav"), false, ErrorCode::Format},
        {"http://127.0.0.1:9/nothing.mp3", true, ErrorCode::Network},
        {dir.file("fine.wav"), false, ErrorCode::Ok},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(playback.OpenSource(c.source, c.isUrl), c.expected == ErrorCode::Ok) << c.source;
        EXPECT_EQ(playback.OpenError, c.expected) << c.source;
        playback.CloseSource();
    }
}
