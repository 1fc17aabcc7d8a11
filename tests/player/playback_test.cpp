// Playing from the window as a user does: a URL typed, Start pressed, the tone of the
// loopback Icecast heard in a capture sink; the transport buttons through a whole play;
// the volume sliders; a recording armed before Start.

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>

#include "playback_support.h"
#include "support/test_env.h"
#include "support/window_harness.h"

namespace {

using namespace std::chrono_literals;
using namespace playbacktest;
using playertest::Click;

// ---- Each format plays its mount's tone.

struct MountCase {
    const char* mount;
    // In hertz, expected on both channels within 2 %: 440 accepts 431.2 to 448.8.
    double frequency;
    const char* format; // the badge's text
    bool icyTimer;      // the ICY text is polled (MP3) rather than read once
    bool tempoControls; // tempo and pitch can be changed (not for Opus)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MountCase. Failures then show the mount instead of raw bytes.
void PrintTo(const MountCase& mount, std::ostream* out) {
    *out << mount.mount;
}

class PlaysTheMount : public ::testing::TestWithParam<MountCase> {};

TEST_P(PlaysTheMount, WithItsToneBadgeAndControls) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    const MountCase& mount = GetParam();
    WindowOnSink rig;
    ASSERT_TRUE(rig.sink.Ok());
    tlorvanefo& w = rig.w;
    const testenv::CaptureSink& sink = rig.sink;

    ASSERT_TRUE(StartPlaying(w, testenv::IcecastUrl(mount.mount)));
    // The measurement below skips half a second after the onset and then reads one second, which
    // uses up exactly the 1.5 s waited for here.
    const std::int64_t first = WaitForSound(sink, 1.5);
    ASSERT_GE(first, 0) << "no sound reached the capture sink";
    const Samples samples = sink.Samples();
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(ToneOf(samples, channel, first + kRate / 2, kRate), mount.frequency,
                    mount.frequency * 0.02)
            << "channel " << channel;
    }
    EXPECT_EQ(w.typurl->value().toStdString(), mount.format);
    EXPECT_TRUE(w.typurl->isVisibleTo(w.infopanel));
    // Icecast answers the reader's HEAD probe without station headers: no audio info.
    const std::string hint = std::string(" Audio format is ") + mount.format + " ";
    EXPECT_EQ(w.typurl->toolTip().toStdString(), hint);
    EXPECT_EQ(w.infopanel->toolTip().toStdString(), hint);
    EXPECT_EQ(w.ttimer1->isActive(), mount.icyTimer);
    for (QWidget* control :
         std::initializer_list<QWidget*>{w.btempo, w.breset, w.edtempo, w.edpitch}) {
        EXPECT_EQ(control->isEnabled(), mount.tempoControls) << control->objectName().toStdString();
    }
    // An index of 0 or more means a plugin is attached; -1 means none, as the recording test
    // expects.
    EXPECT_EQ(w.currentPlugin >= 0, mount.tempoControls) << "tempo/pitch plugin attached";
    EXPECT_FALSE(w.menuItem({QStringLiteral("config"), QStringLiteral("refresh")})->isEnabled());
    EXPECT_EQ(w.infopanel->face(), w.tfacecomp4);
}

// The last argument names each case by its format. GoogleTest needs such names to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Formats, PlaysTheMount,
                         ::testing::Values(MountCase{"/tone.mp3", 440.0, "MP3", true, true},
                                           MountCase{"/tone.aac", 550.0, "AAC", false, true},
                                           MountCase{"/tone.opus", 660.0, "OPUS", false, false}),
                         [](const auto& row) { return std::string(row.param.format); });

// ---- The transport through a whole play.

// The space key presses the visible one of Pause and Resume; a shortcut's click comes a
// moment later, as it shows the button pressed first.
void PressSpace(tlorvanefo& w) {
    // The caption is copied before the key press, because its change is the sign that the delayed
    // click has happened. If it never changes, the wait ends after two seconds and the caller's
    // next ExpectTransport fails.
    const QString caption = w.brecord->text();
    QTest::keyClick(&w, Qt::Key_Space);
    playertest::WaitFor([&] { return w.brecord->text() != caption; }, 2s);
}

// The sound of the last half second of `seconds` more capture.
bool HearsTone(const testenv::CaptureSink& sink, double seconds) {
    // With 1.5 s, the first second lets audio still held by the device run out, and only the rest
    // is judged. A value under 0.5 would reach back to sound from before the call.
    WaitForMoreCapture(sink, seconds);
    const Samples samples = sink.Samples();
    const std::size_t end = samples.size() / 2;
    // Only the left channel is looked at. If the capture stood still, the wait would time out and
    // the old sound would be judged again.
    return PeakOf(samples, 0, end - kRate / 2, kRate / 2) > 1000;
}

TEST(Transport, ButtonsCaptionsAndSoundFollowEachPress) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    WindowOnSink rig;
    ASSERT_TRUE(rig.sink.Ok());
    tlorvanefo& w = rig.w;
    const testenv::CaptureSink& sink = rig.sink;
    ExpectTransport(w, Idle);
    EXPECT_EQ(w.infopanel->face(), w.tfacecomp3);

    // The road lets events through after it has shown what it tries.
    const std::string url = testenv::IcecastUrl("/tone.mp3");
    QString triedText;
    QColor triedColour;
    EnterUrl(w, url);
    // Queued before the click because the whole Start road runs inside it; a check placed after
    // the click would already see Playing. The timer fires when the road lets events through. If
    // it didn't, triedText would stay empty and the comparison below would fail.
    QTimer::singleShot(0, &w, [&] {
        ExpectTransport(w, Starting);
        triedText = w.infopanel->value();
        triedColour = w.infopanel->fontColor();
    });
    Click(w.btnStart);
    EXPECT_EQ(triedText.toStdString(), "Trying to get " + url);
    EXPECT_EQ(triedColour, QColor(Qt::red));
    ExpectTransport(w, Playing);
    EXPECT_EQ(w.infopanel->value().toStdString(), "Playing " + url);
    EXPECT_EQ(w.infopanel->fontColor(), QColor(Qt::black)) << "the LORVANE style's panel text";
    EXPECT_EQ(w.windowTitle().toStdString(), "Lorvane") << "the station name";
    // Makes sure that the tone really plays first, as otherwise the silence expected after Pause
    // would prove nothing.
    ASSERT_GE(WaitForSound(sink, 1.0), 0);

    Click(w.btnPause);
    ExpectTransport(w, Paused);
    EXPECT_FALSE(w.ttimer1->isActive());
    EXPECT_FALSE(HearsTone(sink, 1.5)) << "still playing while paused";

    PressSpace(w);
    ExpectTransport(w, Resumed);
    EXPECT_TRUE(w.ttimer1->isActive());
    EXPECT_TRUE(HearsTone(sink, 1.5)) << "Resume by the space key did not go on playing";

    PressSpace(w);
    ExpectTransport(w, Paused);
    EXPECT_FALSE(HearsTone(sink, 1.5)) << "Pause by the space key did not silence";
    // Resume is pressed with the mouse this time, so both ways into the Resumed row are covered.
    Click(w.btnResume);
    ExpectTransport(w, Resumed);
    EXPECT_TRUE(HearsTone(sink, 1.5)) << "Resume did not go on playing";

    // Stop while paused.
    PressSpace(w);
    Click(w.btnStop);
    // Pause must be visible again and Resume hidden, although Resume was the visible one when Stop
    // was pressed.
    ExpectTransport(w, Stopped);
    EXPECT_EQ(w.infopanel->value().toStdString(), "Stopped...");
    EXPECT_EQ(w.infopanel->face(), w.tfacecomp3);
    EXPECT_FALSE(w.typurl->isVisibleTo(w.infopanel));
    EXPECT_FALSE(w.ttimer1->isActive());
    EXPECT_TRUE(w.menuItem({QStringLiteral("config"), QStringLiteral("refresh")})->isEnabled());
    EXPECT_FALSE(HearsTone(sink, 1.5)) << "still playing after Stop";
}

// ---- The volume sliders.

TEST(Volume, SlidersScaleTheCapturedChannelsAndShowPercent) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    WindowOnSink rig;
    ASSERT_TRUE(rig.sink.Ok());
    tlorvanefo& w = rig.w;
    const testenv::CaptureSink& sink = rig.sink;
    ASSERT_TRUE(StartPlaying(w, testenv::IcecastUrl("/tone.mp3")));
    ASSERT_GE(WaitForSound(sink, 1.0), 0);
    Samples samples = sink.Samples();
    std::size_t end = samples.size() / 2;
    // Full level of each channel, taken before a slider moves; the right one is the reference for
    // the half-volume check.
    const int fullLeft = PeakOf(samples, 0, end - kRate / 2, kRate / 2);
    const int fullRight = PeakOf(samples, 1, end - kRate / 2, kRate / 2);
    // With more than 2000 at full volume, the limit of 200 below stands for a drop to less than a
    // tenth.
    ASSERT_GT(fullLeft, 2000);
    ASSERT_GT(fullRight, 2000);

    // The left one all the way down from the keyboard, the right one to the middle.
    w.edvol->setFocus();
    QTest::keyClick(w.edvol, Qt::Key_Home);
    w.edvolr->setValue(0.5);
    EXPECT_EQ(w.lvl->text().toStdString(), "0");
    EXPECT_EQ(w.lvr->text().toStdString(), "50");
    // What the device still holds plays out first.
    WaitForMoreCapture(sink, 2.0);
    samples = sink.Samples();
    end = samples.size() / 2;
    EXPECT_LT(PeakOf(samples, 0, end - kRate / 2, kRate / 2), 200) << "left still heard at 0";
    // The tolerance is 8 % of the full level, not of the half: a full peak of 10000 accepts 4200
    // to 5800.
    EXPECT_NEAR(PeakOf(samples, 1, end - kRate / 2, kRate / 2), fullRight / 2.0, fullRight * 0.08)
        << "right at half volume";

    // The percent labels round halves to even.
    const struct {
        double value;
        const char* label;
    } labels[] = {{0.125, "12"}, {0.375, "38"}, {1.0, "100"}, {0.005, "0"}, {0.015, "2"}};
    for (const auto& row : labels) {
        w.edvol->setValue(row.value);
        EXPECT_EQ(w.lvl->text().toStdString(), row.label) << row.value;
    }
}

// ---- A recording armed before Start.

struct WavHeader {
    std::string riff, wave, fmt, data;
    // Zero is also what a header that could not be read gives, and the recording test polls
    // dataSize for that reason.
    quint32 riffSize = 0, fmtSize = 0, rate = 0, byteRate = 0, dataSize = 0;
    quint16 tag = 0, channels = 0, align = 0, bits = 0, extension = 0;
};

// Reads the fields at fixed offsets, which fit one layout only: 12 bytes of RIFF header, 8 of
// chunk header and 18 of format put the data chunk at 38 and the samples at 46. Input shorter than
// 46 bytes gives a header of zeros and empty strings. Nothing is validated here; the caller
// compares each field.
WavHeader ReadWavHeader(const QByteArray& bytes) {
    WavHeader h;
    if (bytes.size() < 46) {
        return h;
    }
    // The data size at 42 is not on a four-byte boundary; qFromLittleEndian reads from any address
    // and in the file's byte order, whatever the host's.
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    h.riff = bytes.mid(0, 4).toStdString();
    h.riffSize = u32(4);
    h.wave = bytes.mid(8, 4).toStdString();
    h.fmt = bytes.mid(12, 4).toStdString();
    h.fmtSize = u32(16);
    h.tag = u16(20);
    h.channels = u16(22);
    h.rate = u32(24);
    h.byteRate = u32(28);
    h.align = u16(32);
    h.bits = u16(34);
    h.extension = u16(36);
    h.data = bytes.mid(38, 4).toStdString();
    h.dataSize = u32(42);
    return h;
}

TEST(Recording, ArmedBeforeStartEndsAsASavedWavOfTheTone) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    WindowOnSink rig;
    ASSERT_TRUE(rig.sink.Ok());
    tlorvanefo& w = rig.w;
    const testenv::CaptureSink& sink = rig.sink;

    Click(w.brecord);
    EXPECT_EQ(w.brecord->text().toStdString(), "Cue Record");
    EXPECT_EQ(w.brecord->face(), w.tfacecomp8);
    // The tag is 1 while a recording is armed or running and back at 0 after Stop.
    EXPECT_EQ(w.brecord->tag(), 1);

    const QString stampPattern = QStringLiteral("yy_MM_dd_HH_mm_ss");
    // Taken just before and just after the start, the two stamps enclose the one in the file name,
    // even when a second ticks over in between.
    const QString before = QDateTime::currentDateTime().toString(stampPattern);
    const std::string url = testenv::IcecastUrl("/tone.mp3");
    ASSERT_TRUE(StartPlaying(w, url));
    const QString after = QDateTime::currentDateTime().toString(stampPattern);
    EXPECT_EQ(w.infopanel->value().toStdString(), "Play + Record " + url);
    EXPECT_EQ(w.brecord->text().toStdString(), "Recording...");
    // ExpectTransport can't be used here, since its rows describe brecord without a recording.
    EXPECT_EQ(Describe(w, LookOf(w.brecord)), Describe(w, {false, true, w.tfacecomp9}));
    for (QWidget* control :
         std::initializer_list<QWidget*>{w.btempo, w.breset, w.edtempo, w.edpitch}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    EXPECT_EQ(w.currentPlugin, -1) << "no tempo/pitch plugin while recording";
    ASSERT_GE(WaitForSound(sink, 1.5), 0) << "a recording plays too";

    Click(w.btnStop);
    const QString name = w.recordFileName;
    EXPECT_EQ(w.infopanel->value(), QStringLiteral("Rec saved: ") + name);
    // Has to pass before the stamp is cut out below, which relies on fixed positions in the name.
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^records/rec_(\\d\\d_){5}\\d\\d\\.wav$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    // "records/rec_" is 12 characters long, and six pairs of digits with five underscores make 17.
    const QString stamp = name.mid(12, 17);
    // Each part has two digits and they run from year to second, so comparing the strings compares
    // the times.
    EXPECT_TRUE(before <= stamp && stamp <= after)
        << stamp.toStdString() << " not within " << before.toStdString() << " .. "
        << after.toStdString();
    EXPECT_EQ(Describe(w, LookOf(w.brecord)), Describe(w, {true, true, w.tfacecomp7}));
    EXPECT_EQ(w.brecord->text().toStdString(), "Record");
    EXPECT_EQ(w.brecord->tag(), 0);
    EXPECT_TRUE(w.btempo->isEnabled());

    // The end of play writes the sizes into the header.
    QFile file(rig.folder.file(name));
    QByteArray bytes;
    // The file is opened anew in each round, and a file that can't be opened yet just means
    // another round. A data size other than zero shows that the header has been completed.
    playertest::WaitFor([&] {
        if (!file.open(QIODevice::ReadOnly)) {
            return false;
        }
        bytes = file.readAll();
        file.close();
        return ReadWavHeader(bytes).dataSize != 0;
    });
    const WavHeader h = ReadWavHeader(bytes);
    EXPECT_EQ(h.riff, "RIFF");
    // The RIFF size leaves out its own four bytes and the four of the "RIFF" mark.
    EXPECT_EQ(h.riffSize, static_cast<quint32>(bytes.size() - 8));
    EXPECT_EQ(h.wave, "WAVE");
    EXPECT_EQ(h.fmt, "fmt ");
    EXPECT_EQ(h.fmtSize, 18u);
    EXPECT_EQ(h.tag, 1);
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.rate, 44100u);
    // Two channels of 16 bits make 4 bytes a frame, the same 4 as in align, so 176400 bytes a
    // second.
    EXPECT_EQ(h.byteRate, 44100u * 4);
    EXPECT_EQ(h.align, 4);
    EXPECT_EQ(h.bits, 16);
    EXPECT_EQ(h.extension, 0);
    EXPECT_EQ(h.data, "data");
    // Must stop the test on failure, because the buffer and the copy below take their length from
    // dataSize. A file that is too short fails here too: its dataSize is 0, while the right side
    // wraps to a large number.
    ASSERT_EQ(h.dataSize, static_cast<quint32>(bytes.size() - 46));

    Samples recorded(h.dataSize / 2);
    std::memcpy(recorded.data(), bytes.constData() + 46, recorded.size() * 2);
    const std::int64_t first = testenv::FirstNonSilentFrame(recorded, 2);
    ASSERT_GE(first, 0) << "the recording is silent";
    // More than kRate frames leaves room for the tone check, which reads from a quarter to three
    // quarters of a second after the onset.
    ASSERT_GT(HeardFrames(recorded), kRate) << "less than a second was recorded";
    for (int channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(ToneOf(recorded, channel, first + kRate / 4, kRate / 2), 440.0, 440.0 * 0.02);
    }
}

} // namespace
