// Choosing what to play, with the Select>Play option off and on, against the loopback
// Icecast: the drop-down list with the mouse and the keys, Enter in the URL field and a double
// click on a grid row; what plays is heard in the capture sink.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <ostream>

#include "ovra_flat.h"
#include "support/test_env.h"
#include "support/window_harness.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using playertest::AppFolder;
using playertest::StartedWindow;
using namespace std::chrono_literals;

namespace {

constexpr double kToneA = 440; // the shared /tone.mp3 mount
constexpr double kToneB = 660; // a mount of this test's own

// The dominant frequency of the last half second in the capture; 0 while too little came.
double RecentTone(const testenv::CaptureSink& sink) {
    const std::vector<std::int16_t> samples = sink.Samples();
    const std::size_t frames = samples.size() / 2;
    const std::size_t window = testenv::CaptureSink::kRate / 2;
    if (frames < window) {
        return 0;
    }
    return testenv::EstimateFrequency(samples, 2, 0, frames - window, window,
                                      testenv::CaptureSink::kRate);
}

// Runs the window's event loop until the capture plays the tone (within 1 %).
bool WaitForTone(const testenv::CaptureSink& sink, double frequency,
                 std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        playertest::Pump(200ms);
        if (std::abs(RecentTone(sink) - frequency) < frequency * 0.01) {
            return true;
        }
    }
    return false;
}

void TypeAndEnter(HistoryEdit* field, const QString& url) {
    field->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field, url);
    QTest::keyClick(field, Qt::Key_Return);
}

// Opens the list with the Down key, walks to the entry and takes it with Return.
void ChooseWithKeys(HistoryEdit* field, const QString& entry) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Down);
    ASSERT_TRUE(field->view()->isVisible());
    const int target = field->findText(entry);
    ASSERT_GE(target, 0);
    for (int steps = 0; field->view()->currentIndex().row() != target && steps < 60; ++steps) {
        QTest::keyClick(field->view(), Qt::Key_Down);
    }
    QTest::keyClick(field->view(), Qt::Key_Return);
}

// Opens the list with its arrow and clicks the entry.
void ChooseWithMouse(HistoryEdit* field, const QString& entry) {
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier,
                      QPoint(field->width() - 6, field->height() / 2));
    ASSERT_TRUE(field->view()->isVisible());
    // The list ignores a release that comes as quickly as the one of the opening click.
    playertest::Pump(std::chrono::milliseconds(QApplication::doubleClickInterval() + 100));
    QAbstractItemView* list = field->view();
    const QModelIndex chosen = list->model()->index(field->findText(entry), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(chosen).center());
}

void DoubleClickRow(PlaylistGrid* grid, int row) {
    const QPoint at = grid->visualRect(grid->model()->index(row, 0)).center();
    QWindow* window = grid->window()->windowHandle();
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier,
                       window->mapFromGlobal(grid->viewport()->mapToGlobal(at)));
}

class SelectPlay : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_ICECAST_PORT");
        LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
        sink_ = std::make_unique<testenv::CaptureSink>();
        ASSERT_TRUE(sink_->Ok());
        // A mount per case: the cases run at the same time.
        const std::string mount = std::string("/select-play-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                  ".mp3";
        source_ = std::make_unique<testenv::IcecastSource>(
            mount, testenv::IcecastSource::Format::Mp3, kToneB, 0);
        ASSERT_TRUE(source_->WaitUntilLive());
        urlA_ = QString::fromStdString(testenv::IcecastUrl("/tone.mp3"));
        urlB_ = QString::fromStdString(source_->Url());

        started_ = std::make_unique<StartedWindow>(folder_);
        w_ = &started_->window();
        w_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w_));
        ASSERT_TRUE(playertest::ClickMenu(*w_, {QStringLiteral("showgrid")}));
        w_->griddisp->setCell(0, 0, QStringLiteral("Grid Station"));
        w_->griddisp->setCell(2, 0, urlA_);
        w_->historyfn->addToHistory(urlB_);
        // Never the design's default stream: every URL of a test is on loopback.
        w_->historyfn->setValue(urlB_);
    }
    void TearDown() override {
        started_.reset();
        FlatShutdown();
    }

    bool Playing() const { return w_->btnStop->isEnabled() && !w_->btnStart->isEnabled(); }

    std::unique_ptr<testenv::CaptureSink> sink_;
    std::unique_ptr<testenv::IcecastSource> source_;
    QString urlA_, urlB_;
    AppFolder folder_;
    std::unique_ptr<StartedWindow> started_;
    tlorvanefo* w_ = nullptr;
};

TEST_F(SelectPlay, OffAChoiceFillsTheFieldAndStartPlaysIt) {
    ASSERT_FALSE(w_->runselect->value());
    DoubleClickRow(w_->griddisp, 0);
    EXPECT_EQ(w_->historyfn->value(), urlA_);
    EXPECT_FALSE(Playing());

    playertest::Click(w_->btnStart);
    ASSERT_TRUE(WaitForTone(*sink_, kToneA));
    EXPECT_EQ(w_->windowTitle(), QStringLiteral("Grid Station"));

    // The list opened and closed without a choice, while the stream plays.
    w_->historyfn->setFocus();
    QTest::keyClick(w_->historyfn, Qt::Key_Down);
    ASSERT_TRUE(w_->historyfn->view()->isVisible());
    QTest::keyClick(w_->historyfn->view(), Qt::Key_Escape);
    EXPECT_EQ(w_->windowTitle(), QStringLiteral("Lorvane"));
    EXPECT_EQ(w_->stationName, QStringLiteral("Lorvane"));
    EXPECT_TRUE(Playing());

    ChooseWithMouse(w_->historyfn, urlB_);
    ASSERT_TRUE(playertest::WaitFor([&] { return !w_->historyfn->view()->isVisible(); }));
    EXPECT_EQ(w_->historyfn->value(), urlB_);
    EXPECT_EQ(w_->windowTitle(), QStringLiteral("Lorvane"));
    playertest::Pump(1s);
    EXPECT_TRUE(Playing());
    EXPECT_EQ(w_->streamURL, urlA_);
    EXPECT_NEAR(RecentTone(*sink_), kToneA, kToneA * 0.01) << "the stream plays on";

    playertest::Click(w_->btnStop);
    ASSERT_FALSE(Playing());
    playertest::Click(w_->btnStart);
    EXPECT_TRUE(WaitForTone(*sink_, kToneB));
    EXPECT_EQ(w_->streamURL, urlB_);
}

TEST_F(SelectPlay, OnEveryChoiceRestartsPlayingWithIt) {
    ASSERT_TRUE(playertest::ClickMenu(*w_, {QStringLiteral("config"), QStringLiteral("playaf")}));
    ASSERT_TRUE(w_->runselect->value());

    // A URL typed and confirmed with Enter.
    TypeAndEnter(w_->historyfn, urlA_);
    ASSERT_TRUE(WaitForTone(*sink_, kToneA));
    EXPECT_EQ(w_->streamURL, urlA_);

    // A choice from the list, made with the keys, while A plays: B replaces it.
    ChooseWithKeys(w_->historyfn, urlB_);
    ASSERT_TRUE(WaitForTone(*sink_, kToneB));
    EXPECT_TRUE(Playing());
    EXPECT_EQ(w_->streamURL, urlB_);
    EXPECT_EQ(w_->windowTitle(), QStringLiteral("Lorvane")) << "a history entry has no name";

    // A double click on a grid row plays its URL under its name.
    DoubleClickRow(w_->griddisp, 0);
    ASSERT_TRUE(WaitForTone(*sink_, kToneA));
    EXPECT_EQ(w_->streamURL, urlA_);
    EXPECT_EQ(w_->windowTitle(), QStringLiteral("Grid Station"));
    EXPECT_EQ(w_->historyfn->history().value(0), urlA_);
}

// A station whose answer comes 2.5 s after the request: a Start of it blocks the window for
// that long, and a choice made meanwhile arrives inside its road.
std::string SlowStationRoutes() {
    const std::string fixture = "\"" + testenv::FixturePath("tone440_10s.mp3") + "\"";
    return R"({"/slow.mp3": {"headers": [["Content-Type", "audio/mpeg"]], "body_file": )" +
           fixture +
           R"(, "body_forever": true, "delay_ms": 2500,
               "head": {"headers": [["Content-Type", "audio/mpeg"]]}}})";
}

// The last choice plays, and all the window shows belongs to it: a choice made one second into
// a Start of the slow station, by a double click on a grid row or by a URL and Enter.
TEST_F(SelectPlay, OnTheChoiceMadeWhileAStartRunsIsTheOneThatPlays) {
    testenv::FakeHttpServer slow(SlowStationRoutes());
    const QString slowUrl = QString::fromStdString(slow.Url("/slow.mp3"));
    w_->griddisp->setCell(2, 0, urlB_);
    w_->historyfn->setValue(slowUrl);
    ASSERT_TRUE(playertest::ClickMenu(*w_, {QStringLiteral("config"), QStringLiteral("playaf")}));
    ASSERT_TRUE(w_->runselect->value());

    struct Choice {
        const char* how;
        std::function<void()> make;
        QString caption;
    };
    const std::vector<Choice> choices{
        {"a URL and Enter", [&] { TypeAndEnter(w_->historyfn, urlB_); }, QStringLiteral("Lorvane")},
        {"a double click on the grid", [&] { DoubleClickRow(w_->griddisp, 0); },
         QStringLiteral("Grid Station")},
    };
    for (const Choice& choice : choices) {
        SCOPED_TRACE(choice.how);
        if (Playing()) {
            playertest::Click(w_->btnStop);
        }
        sink_->Clear();
        // Put in the field without Select>Play, then started with Start.
        w_->runselect->setValue(false);
        w_->historyfn->setValue(slowUrl);
        w_->runselect->setValue(true);
        // The choice comes from the event processing of the road that the click runs.
        QTimer::singleShot(1s, w_, [&] { choice.make(); });
        playertest::Click(w_->btnStart);
        ASSERT_TRUE(WaitForTone(*sink_, kToneB, 20s));
        playertest::Pump(1s);
        EXPECT_TRUE(Playing());
        EXPECT_EQ(w_->streamURL, urlB_);
        EXPECT_EQ(w_->windowTitle(), choice.caption);
        EXPECT_TRUE(w_->infopanel->value().contains(urlB_.mid(7)))
            << w_->infopanel->value().toStdString();
        EXPECT_FALSE(w_->infopanel->value().contains(slowUrl.mid(7)))
            << w_->infopanel->value().toStdString();
        EXPECT_EQ(w_->typurl->value(), QStringLiteral("MP3"));
        EXPECT_NEAR(RecentTone(*sink_), kToneB, kToneB * 0.01) << "the first station plays";
    }
}

} // namespace
