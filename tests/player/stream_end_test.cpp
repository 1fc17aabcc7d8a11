// A stream that ends by itself: the source of an Icecast mount goes away (Icecast then closes
// its listeners) or the connection drops. The window goes idle as Stop leaves it, says that
// the stream ended, reports a recording of it as saved, and Start plays again.

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

#include "playback_support.h"
#include "support/test_env.h"
#include "support/window_harness.h"

using namespace playbacktest;
using namespace std::chrono_literals;

namespace {

bool Idle(const tlorvanefo& w) {
    return w.btnStart->isEnabled() && !w.btnStop->isEnabled() && !w.btnPause->isEnabled() &&
           w.brecord->isEnabled() && w.brecord->text() == QStringLiteral("Record");
}

// The RIFF and data sizes of a WAV file agree with its length (its header was completed).
void ExpectCompleteWav(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 1000) << "the recording holds no sound";
    const auto u32 = [&](qsizetype at) {
        return static_cast<quint32>(static_cast<unsigned char>(bytes[at])) |
               static_cast<quint32>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<quint32>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<quint32>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.mid(0, 4), QByteArray("RIFF"));
    EXPECT_EQ(u32(4), static_cast<quint32>(bytes.size() - 8));
    const qsizetype data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    EXPECT_EQ(u32(data + 4), static_cast<quint32>(bytes.size() - data - 8));
}

struct Ending {
    const char* name;
    bool record;
};

class StreamEnd : public ::testing::TestWithParam<Ending> {};

// The station's end comes a few seconds into the play, and after it Start plays again: an
// Icecast mount whose feed stops and starts again, or a server that closes the connection
// after 80 KB (about 5 s of the 128 kb/s MP3).
TEST_P(StreamEnd, LeavesTheWindowIdleAndSaysSo) {
    LORVANE_REQUIRE_ENV("LORVANE_TEST_ENV");
    const Ending ending = GetParam();
    const bool icecast = std::string(ending.name) == "source_stops";
    std::unique_ptr<testenv::IcecastSource> source;
    std::unique_ptr<testenv::FakeHttpServer> dropping;
    std::string url;
    const auto feed = [&] {
        source =
            std::make_unique<testenv::IcecastSource>(std::string("/ends-") + ending.name + ".mp3",
                                                     testenv::IcecastSource::Format::Mp3, 440, 0);
        return source->WaitUntilLive();
    };
    if (icecast) {
        ASSERT_TRUE(feed());
        url = source->Url();
    } else {
        std::string route = StationRoute("audio/mpeg", "tone440_10s.mp3", {});
        route.pop_back();
        dropping = std::make_unique<testenv::FakeHttpServer>(R"({"/drops.mp3": )" + route +
                                                             R"(, "close_after": 80000}})");
        url = dropping->Url("/drops.mp3");
    }

    WindowOnSink rig;
    tlorvanefo& w = rig.w;
    if (ending.record) {
        playertest::Click(w.brecord);
    }
    ASSERT_TRUE(StartPlaying(w, url));
    ASSERT_GE(WaitForSound(rig.sink, 1.0), 0);
    const QString recording = w.recordFileName;
    if (icecast) {
        source->Stop();
    }
    ASSERT_TRUE(playertest::WaitFor([&] { return Idle(w); }, 20s)) << "the window plays on";
    EXPECT_EQ(w.infopanel->value(), ending.record
                                        ? QStringLiteral("Stream ended... Rec saved: ") + recording
                                        : QStringLiteral("Stream ended..."));
    EXPECT_FALSE(w.typurl->isVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Lorvane"));
    EXPECT_EQ(w.infopanel->face(), w.tfacecomp3);
    EXPECT_TRUE(w.menuItem({QStringLiteral("config"), QStringLiteral("refresh")})->isEnabled());
    if (ending.record) {
        ExpectCompleteWav(w.appDir + recording);
    }
    playertest::SaveScreenshot(w, QStringLiteral("stream-ended-") + QLatin1String(ending.name));

    // Start plays again.
    if (icecast) {
        ASSERT_TRUE(feed());
    }
    ASSERT_TRUE(StartPlaying(w, url));
    EXPECT_GE(WaitForMoreCapture(rig.sink, 0.5), 0u);
    EXPECT_TRUE(w.btnStop->isEnabled());
    playertest::Click(w.btnStop);
    EXPECT_TRUE(Idle(w));
}

INSTANTIATE_TEST_SUITE_P(Endings, StreamEnd,
                         ::testing::Values(Ending{"source_stops", true},
                                           Ending{"connection_drops", false}),
                         [](const auto& run) { return std::string(run.param.name); });

} // namespace
