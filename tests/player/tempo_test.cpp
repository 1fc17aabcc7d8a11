// The tempo and pitch controls through the window: their labels, what reaches the
// tempo/pitch plugin of the play, when they are off, and the pace heard at tempo 1.25.

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ovra.h"
#include "playback_support.h"
#include "support/test_env.h"
#include "support/window_harness.h"

namespace {

using namespace std::chrono_literals;
using namespace playbacktest;
using playertest::AppFolder;
using playertest::Click;
using playertest::StartedWindow;
using playertest::WaitFor;

// What the window last sent to the plugin; a value the window never sends stands for
// "nothing sent" before each step.
constexpr long double kNotSent = -1.0L;

Tovra_Plugin& PluginOfThePlay(const tlorvanefo& w) {
    return *PlayerSlots[0]->Plugins[static_cast<std::size_t>(w.currentPlugin)];
}

void ForgetSent(Tovra_Plugin& plugin) {
    plugin.Settings[0] = plugin.Settings[1] = kNotSent;
}

TEST(TempoPitch, LabelsAndTheValuesSentFollowTheControls) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
    ASSERT_GE(w.currentPlugin, 0);
    Tovra_Plugin& plugin = PluginOfThePlay(w);
    // Start sent the neutral factors, switched off (the switch is off after start-up).
    EXPECT_EQ(plugin.Settings[0], 1.0L);
    EXPECT_EQ(plugin.Settings[1], 1.0L);
    EXPECT_FALSE(plugin.Enabled.load());

    const struct Step {
        const char* what;
        std::function<void()> act;
        const char *tempoLabel, *pitchLabel;
        bool sent;
        float tempo, pitch;
        bool enabled;
    } steps[] = {
        {"tempo 0.55", [&] { w.edtempo->setValue(0.55); }, " T110", "Pitch", true, 1.1f, 1.0f,
         false},
        {"T / P on", [&] { Click(w.btempo); }, " T110", "Pitch", true, 1.1f, 1.0f, true},
        {"pitch 0.4", [&] { w.edpitch->setValue(0.4); }, " T110", "P80", true, 1.1f, 0.8f, true},
        {"tempo 0.05", [&] { w.edtempo->setValue(0.05); }, " T10", "P80", false, 0, 0, true},
        {"tempo 0.5", [&] { w.edtempo->setValue(0.5); }, "Tempo", "P80", true, 1.0f, 0.8f, true},
        {"=1", [&] { Click(w.breset); }, "Tempo", "Pitch", true, 1.0f, 1.0f, true},
        {"=1 again", [&] { Click(w.breset); }, "Tempo", "Pitch", false, 0, 0, true},
        {"T / P off", [&] { Click(w.btempo); }, "Tempo", "Pitch", true, 1.0f, 1.0f, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ForgetSent(plugin);
        step.act();
        EXPECT_EQ(w.lte->text().toStdString(), step.tempoLabel);
        EXPECT_EQ(w.lpi->text().toStdString(), step.pitchLabel);
        if (step.sent) {
            EXPECT_FLOAT_EQ(static_cast<float>(plugin.Settings[0]), step.tempo);
            EXPECT_FLOAT_EQ(static_cast<float>(plugin.Settings[1]), step.pitch);
            EXPECT_EQ(plugin.Enabled.load(), step.enabled);
        } else {
            EXPECT_EQ(plugin.Settings[0], kNotSent) << "sent";
        }
    }
    EXPECT_EQ(w.btempo->face(), w.tfacecomp7);

    // After Stop the labels still follow, but the stopped play's plugin hears nothing.
    Click(w.btnStop);
    ForgetSent(plugin);
    w.edtempo->setValue(0.6);
    Click(w.btempo);
    EXPECT_EQ(w.lte->text().toStdString(), " T120");
    EXPECT_EQ(w.btempo->face(), w.tfacecomp8);
    EXPECT_EQ(plugin.Settings[0], kNotSent) << "the stopped play's plugin was addressed";
}

void ExpectControlsEnabled(const tlorvanefo& w, bool enabled) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{w.btempo, w.breset, w.edtempo, w.edpitch}) {
        EXPECT_EQ(control->isEnabled(), enabled) << control->objectName().toStdString();
    }
}

TEST(TempoPitch, OffForOpusAndForRecordings) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    AppFolder folder;
    StartedWindow started(folder);
    tlorvanefo& w = started.window();

    // An armed recording keeps the labels; disarmed, they follow again.
    Click(w.brecord);
    w.edtempo->setValue(0.6);
    EXPECT_EQ(w.lte->text().toStdString(), "Tempo");
    Click(w.brecord);
    w.edtempo->setValue(0.65);
    EXPECT_EQ(w.lte->text().toStdString(), " T130");

    // Opus: the controls are off while it plays, and its format keeps the labels after it.
    ASSERT_TRUE(StartPlaying(w, testenv::IcecastUrl("/tone.opus")));
    ExpectControlsEnabled(w, false);
    EXPECT_EQ(w.currentPlugin, -1);
    Click(w.btnStop);
    ExpectControlsEnabled(w, true);
    w.edpitch->setValue(0.4);
    EXPECT_EQ(w.lpi->text().toStdString(), "Pitch");
    Click(w.btempo);
    EXPECT_EQ(w.btempo->tag(), 1);
    EXPECT_EQ(w.btempo->face(), w.tfacecomp8);

    // A recording: the controls are off while it runs and no plugin is attached.
    Click(w.brecord);
    ASSERT_TRUE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
    ExpectControlsEnabled(w, false);
    EXPECT_EQ(w.currentPlugin, -1);
    Click(w.btnStop);
    ExpectControlsEnabled(w, true);
}

// The runs of sound in a capture, as [first, last] frames, split where it is silent for at
// least a tenth of a second.
std::vector<std::pair<std::size_t, std::size_t>> SoundRuns(const Samples& samples) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    const std::size_t frames = samples.size() / 2;
    std::size_t quiet = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (PeakOf(samples, 0, frame, 1) > 500 || PeakOf(samples, 1, frame, 1) > 500) {
            if (runs.empty() || quiet >= kRate / 10) {
                runs.emplace_back(frame, frame);
            }
            runs.back().second = frame;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return runs;
}

TEST(TempoPitch, TempoOneTwentyFivePlaysTheStreamFasterWithItsTone) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    // A station repeating 1.5 s of the 440 Hz tone and 0.5 s of silence.
    QTemporaryDir files;
    const std::string bursts = files.filePath(QStringLiteral("bursts.mp3")).toStdString();
    ASSERT_EQ(
        testenv::RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             "aevalsrc=exprs='if(lt(mod(t\\,2)\\,1.5)\\,0.5*sin(2*PI*440*t)"
                             "\\,0)':s=44100:d=2",
                             "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", bursts}),
        0);
    testenv::FakeHttpServer station(
        R"({"/bursts.mp3": {"headers": [["Content-Type", "audio/mpeg"]], "body_file": )" +
        Json(bursts) + R"(, "body_forever": true}})");
    ASSERT_GT(station.Port(), 0);
    WindowOnSink rig;
    ASSERT_TRUE(rig.sink.Ok());
    tlorvanefo& w = rig.w;

    Click(w.btempo);
    w.edtempo->setValue(0.625);
    EXPECT_EQ(w.lte->text().toStdString(), " T125");
    ASSERT_TRUE(StartPlaying(w, station.Url("/bursts.mp3")));
    // The second burst heard whole: the first may begin before the device does.
    Samples samples;
    ASSERT_TRUE(WaitFor(
        [&] {
            samples = rig.sink.Samples();
            const auto runs = SoundRuns(samples);
            return runs.size() >= 3 ||
                   (runs.size() == 2 && samples.size() / 2 > runs[1].second + kRate / 5);
        },
        15s));
    const auto burst = SoundRuns(samples)[1];
    const double heard = static_cast<double>(burst.second - burst.first + 1) / kRate;
    EXPECT_NEAR(heard, 1.5 / 1.25, 0.06) << "seconds heard of a burst of 1.5 s";
    EXPECT_NEAR(ToneOf(samples, 0, burst.first + kRate / 10, kRate), 440.0, 440.0 * 0.02);
}

} // namespace
