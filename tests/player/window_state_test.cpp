// The saved state: what a restart keeps (and what it does not), and a missing, damaged or
// unusable state file, which leaves the window with its design values.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include "ovra_flat.h"
#include "support/test_env.h"
#include "support/window_harness.h"

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

using namespace std::chrono_literals;

// Three output devices, so that the device menu has items to choose.
WindowServices ThreeDevices() {
    // Stands in for both services of the window, so it clears the shared table first: a second
    // call leaves three devices again, not six.
    const auto fill = [] {
        FlatDeviceTable.clear();
        for (int number = 0; number < 3; ++number) {
            Tovra_DeviceInfos device;
            device.Number = number;
            device.NameText = "Test device " + std::to_string(number);
            device.TypeText = "Out";
            // Device 0 is the default output, so a test that chooses device 2 can tell its choice
            // from the default.
            device.IsDefaultOutput = number == 0;
            device.MaxOutputChannels = 2;
            FlatDeviceTable.push_back(device);
        }
        // The count is a variable apart from the table's own size, so the two have to be set
        // together.
        FlatDeviceCount = 3;
    };
    return {fill, fill};
}

// Splits a menu path at its slashes: "config/devices/2" gives three names, "showgrid" a list of
// one.
QStringList Path(const char* path) {
    return QString::fromUtf8(path).split(QLatin1Char('/'));
}

// Reads the item's check mark, not the setting behind it, so a test can compare the menu and the
// fields separately.
bool Checked(tlorvanefo& w, const char* path) {
    return w.menuItem(Path(path))->isChecked();
}

// Types text into a grid cell as a user does: the first key opens the cell's editor.
void TypeIntoCell(PlaylistGrid* grid, int row, int column, const QString& text) {
    // The rectangle is in the viewport's coordinates, which is why the click goes to the viewport
    // and not to the grid.
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::keyClicks(grid, text.left(1));
    // The editor exists only after the first key, so it is looked up here and gets the rest of the
    // text: for "My own" the grid takes "M" and the editor "y own". A failed assertion leaves this
    // helper but not the test that called it.
    auto* editor = grid->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    // The cell takes the text from the event loop, before the next click.
    playertest::Pump(0ms);
}

// Sends the keys one by one, so a slider moves a step for each: three page-downs take a volume
// from 1.0 to 0.7.
void PressKeys(QWidget* widget, Qt::Key key, int times) {
    widget->setFocus();
    for (int i = 0; i < times; ++i) {
        QTest::keyClick(widget, key);
    }
}

std::vector<std::string> Groups(const AppFolder& folder) {
    QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
    QStringList groups = saved.childGroups();
    // The expected list in the restart test is alphabetical, so the names are sorted before they
    // are compared.
    groups.sort();
    std::vector<std::string> names;
    for (const QString& group : groups) {
        names.push_back(group.toStdString());
    }
    return names;
}

// Two windows run in turn over one folder. The first sits in an inner block, because the state
// file must be written before its sections are listed and before the second window reads it.
// Values are set away from their design values where the test wants to see them kept.
TEST(WindowState, ARestartKeepsEverySavedValueAndNothingElse) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    const QString listFolder = folder.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(listFolder));
    {
        QFile list(listFolder + QStringLiteral("/stations.m3u"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        // The text after the comma is split at the semicolon: "Station A ; Jazz" fills the first
        // cell with the name and the second with "Jazz"; the URL line fills the third.
        list.write("#EXTM3U\n#EXTINF:-1,Station A ; Jazz\nhttp://127.0.0.1:9/a.mp3\n"
                   "#EXTINF:-1,Station B ; Rock\nhttp://127.0.0.1:9/b.mp3\n");
    }
    const QString first = QStringLiteral("http://127.0.0.1:9/first.mp3");
    const QString second = QStringLiteral("http://127.0.0.1:9/second.mp3");
    {
        StartedWindow started(folder, ThreeDevices());
        tlorvanefo& w = started.window();
        ASSERT_TRUE(w.startedUp);
        // The order matters later: the history is newest first, so the second URL stands before
        // the first.
        playertest::EnterUrl(w, first);
        playertest::EnterUrl(w, second);
        // The two sliders get different step counts, so that values saved or restored the wrong
        // way round would show.
        PressKeys(w.edvol, Qt::Key_PageDown, 3);  // 0.7
        PressKeys(w.edvolr, Qt::Key_PageDown, 5); // 0.5
        ASSERT_TRUE(playertest::ClickMenu(w, Path("showwav")));
        ASSERT_TRUE(playertest::ClickMenu(w, Path("showgrid")));
        ASSERT_TRUE(playertest::ClickMenu(w, Path("config/fullscreen")));
        ASSERT_TRUE(playertest::ClickMenu(w, Path("config/style/silverstyle")));
        ASSERT_TRUE(playertest::ClickMenu(w, Path("config/devices/2")));

        // The answer has to be in place before the click that opens the dialog. Its folder is also
        // what the last folder is compared with after the restart.
        playertest::AnswerNextFileDialog(listFolder + QStringLiteral("/stations.m3u"));
        ASSERT_TRUE(playertest::ClickMenu(w, Path("config/m3u")));
        // The list replaces the six blank rows of a fresh grid, so the row added next has index 2.
        ASSERT_EQ(w.griddisp->rowCount(), 2);
        playertest::Click(w.baddrow);
        TypeIntoCell(w.griddisp, 2, 0, QStringLiteral("My own"));
        // A double click on a row makes its station the one named in the caption.
        const QRect rowB = w.griddisp->visualRect(w.griddisp->model()->index(1, 0));
        playertest::DoubleClick(w.griddisp->viewport(), rowB.center());
        ASSERT_EQ(w.stationName.toStdString(), "Station B");
        ASSERT_TRUE(playertest::ClickMenu(w, Path("config/playaf")));

        // Not saved: tempo and pitch, the record and tempo switches.
        PressKeys(w.edtempo, Qt::Key_PageUp, 1);
        PressKeys(w.edpitch, Qt::Key_PageDown, 1);
        // Shows that the tempo really left its middle value; without this, finding "Tempo" again
        // after the restart would prove nothing.
        ASSERT_EQ(w.lte->text().toStdString(), " T120");
        playertest::Click(w.brecord);
        playertest::Click(w.btempo);
        ASSERT_EQ(w.brecord->text().toStdString(), "Cue Record");
        // A place of its own choosing, so that the restored position cannot be mistaken for the
        // centred one of a window without a saved place.
        w.move(40, 30);
        playertest::SaveScreenshot(w, QStringLiteral("state-before-restart"));
    }
    // The comparison is exact: a missing section fails it, and so does an extra one, such as a
    // section for tempo or pitch. A field left at its design value, like edrecformat, has a
    // section too.
    EXPECT_EQ(Groups(folder),
              (std::vector<std::string>{"edeviceselected", "edfullscreen", "edrecformat", "edstyle",
                                        "edvol", "edvolr", "eurlname", "griddisp", "historyfn",
                                        "lorvanefo", "runselect", "showgrid", "showwave",
                                        "tfiledialog1"}))
        << folder.stateFileText().toStdString();

    // The same three devices are offered again, so the saved number 2 still has a menu item to
    // check.
    StartedWindow started(folder, ThreeDevices());
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    playertest::SaveScreenshot(w, QStringLiteral("state-after-restart"));
    // The double click put the grid row's URL at the top of the history.
    const QString rowUrl = QStringLiteral("http://127.0.0.1:9/b.mp3");
    EXPECT_EQ(w.historyfn->value(), rowUrl);
    EXPECT_EQ(w.historyfn->currentText(), rowUrl);
    EXPECT_EQ(w.historyfn->history(), QStringList({rowUrl, second, first}));
    EXPECT_DOUBLE_EQ(w.edvol->value(), 0.7);
    EXPECT_DOUBLE_EQ(w.edvolr->value(), 0.5);
    // The restored volumes reach their labels as any change does.
    EXPECT_EQ(w.lvl->text().toStdString(), "70");
    EXPECT_EQ(w.lvr->text().toStdString(), "50");
    EXPECT_TRUE(w.showwave->value());
    EXPECT_TRUE(w.showgrid->value());
    EXPECT_TRUE(w.runselect->value());
    EXPECT_EQ(w.edfullscreen->value(), 1);
    EXPECT_EQ(w.edstyle->value(), 2);
    EXPECT_EQ(w.edeviceselected->value(), 2);
    // The saved field and the device the window uses are separate values; restoring has to set
    // both.
    EXPECT_EQ(w.selectedDevice, 2);
    for (const char* item : {"showwav", "showgrid", "config/playaf", "config/fullscreen",
                             "config/style/silverstyle", "config/devices/2"}) {
        EXPECT_TRUE(Checked(w, item)) << item;
    }
    // Style and device are choices of one among several, so restoring one must also clear the mark
    // of the design choice.
    EXPECT_FALSE(Checked(w, "config/style/lorvanestyle"));
    EXPECT_FALSE(Checked(w, "config/devices/-1"));
    EXPECT_TRUE(w.griddisp->isVisible());
    EXPECT_TRUE(w.panelwave->isVisible());
    EXPECT_EQ(w.eurlname->value().toStdString(), "Station B");
    EXPECT_EQ(w.stationName.toStdString(), "Station B");
    ASSERT_EQ(w.griddisp->rowCount(), 3);
    // Laid out as row then column, while the grid's cell() takes the column first; hence the
    // swapped indices in the loop below.
    const char* const cells[3][3] = {{"Station A", "Jazz", "http://127.0.0.1:9/a.mp3"},
                                     {"Station B", "Rock", "http://127.0.0.1:9/b.mp3"},
                                     {"My own", "", ""}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(w.griddisp->cell(column, row).toStdString(), cells[row][column])
                << row << "," << column;
        }
    }
    // Compared as directories, so that a trailing slash in the saved text makes no difference.
    EXPECT_EQ(QDir(w.tfiledialog1.lastFolder), QDir(listFolder));
    EXPECT_EQ(w.pos(), QPoint(40, 30));

    // What a restart does not keep.
    EXPECT_DOUBLE_EQ(w.edtempo->value(), 0.5);
    EXPECT_DOUBLE_EQ(w.edpitch->value(), 0.5);
    EXPECT_EQ(w.lte->text().toStdString(), "Tempo");
    EXPECT_EQ(w.lpi->text().toStdString(), "Pitch");
    EXPECT_EQ(w.brecord->tag(), 0);
    EXPECT_EQ(w.brecord->text().toStdString(), "Record");
    EXPECT_EQ(w.btempo->tag(), 0);
    EXPECT_EQ(w.edrecformat->value(), 0);
    EXPECT_TRUE(w.thistoryedit2->history().isEmpty());
}

// A history written by hand (or by another build) comes back as the field's own writes
// leave one: at most 50 entries, newest first, each once.
TEST(WindowState, ARestoredHistoryKeepsTheHistoryRules) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    const auto url = [](int number) {
        return QStringLiteral("http://127.0.0.1:9/s%1.mp3").arg(number);
    };
    QStringList written;
    QStringList expected;
    // Writes 0, 0, 1, 2, 3, 1, 4, 5, 6, 3 and so on: the half of a number has always been written
    // before, so it is a repeat each time.
    for (int number = 0; number < 70; ++number) {
        written << url(number);
        if (number % 3 == 0) {
            written << url(number / 2); // an older entry again, further down
        }
        // The first occurrence keeps its place, which makes the expected list the numbers 0 to 49.
        // Cutting the written list to 50 before dropping the repeats would leave fewer.
        if (!expected.contains(url(number)) && expected.size() < 50) {
            expected << url(number);
        }
    }
    // 70 numbers and 24 repeats make 94 entries, well over the limit of 50.
    ASSERT_GT(written.size(), 90);
    {
        // The block ends the settings object, which writes the file out before the window reads
        // it.
        QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
        saved.setValue(QStringLiteral("historyfn/history"), written);
        saved.setValue(QStringLiteral("historyfn/value"), url(0));
    }
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    EXPECT_EQ(w.historyfn->history().join(u' ').toStdString(), expected.join(u' ').toStdString());
}

// Texts that Qt's own writer quotes or escapes come back as they were written: the state
// file is read as plain text by a reader of the window's own.
TEST(WindowState, TextsWrittenByQtComeBackUnchanged) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    // Each text meets a different rule of the format: separators, a leading @, quotes and
    // backslashes, outer blanks, letters beyond ASCII, control characters. The empty one comes
    // last, where a careless list reader would lose it.
    const QStringList texts = {
        QStringLiteral("http://127.0.0.1:9/a,b;c=d"),
        QStringLiteral("@at the start, and @@ twice"),
        QStringLiteral("@Variant(not a variant)"),
        QStringLiteral("\"quoted\" and \\ back\\slashed"),
        QStringLiteral("  blanks around  "),
        QString::fromUtf8("Ľudová ; Čardáš \t tab"),
        QStringLiteral("line\nbreak"),
        QString(),
    };
    {
        QSettings saved(folder.file(QStringLiteral("lorvane.ini")), QSettings::IniFormat);
        saved.setValue(QStringLiteral("historyfn/history"), texts);
        // This text is also the fourth history entry; the list is expected in its written order,
        // so restoring the value must not move it to the top.
        saved.setValue(QStringLiteral("historyfn/value"), texts[3]);
        saved.setValue(QStringLiteral("eurlname/value"), texts[1]);
    }
    StartedWindow started(folder);
    tlorvanefo& w = started.window();
    ASSERT_TRUE(w.startedUp);
    // No text contains the bar, so a lost, split or merged entry changes the joined string; the
    // empty last entry shows as a trailing bar.
    EXPECT_EQ(w.historyfn->history().join(u'|').toStdString(), texts.join(u'|').toStdString());
    EXPECT_EQ(w.historyfn->value().toStdString(), texts[3].toStdString());
    EXPECT_EQ(w.eurlname->value().toStdString(), texts[1].toStdString());
}

// ---- A state file that gives nothing

struct BadStateFile {
    const char* name;
    // Runs before the window is made and may leave a file, a folder or nothing at the path.
    std::function<void(const QString& path)> make;
};

// The file is closed, and so written out, when the local object goes at the end of the function.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The rows share one expected result, so a bad value must leave no trace. The row count of
// 2000000000, for example, fits an int and converts without error; it has to be refused for its
// size, and the cell texts beside it must not appear.
const BadStateFile kBadStateFiles[] = {
    {"missing", [](const QString&) {}},
    {"empty", [](const QString& path) { WriteBytes(path, {}); }},
    {"binary garbage",
     [](const QString& path) {
         // The bytes come from a formula, so each run gets the same garbage: 0, 138, 25 and so on,
         // none above 250.
         QByteArray bytes;
         for (int i = 0; i < 4096; ++i) {
             bytes.append(static_cast<char>((i * 7919) % 251));
         }
         WriteBytes(path, bytes);
     }},
    {"values of the wrong kind",
     [](const QString& path) {
         // Some of these pass a plain conversion: "nan" is a number to many parsers, and -3 is a
         // valid int. The checks therefore have to cover the range as well as the syntax.
         WriteBytes(path, "[lorvanefo]\nx=left\ny=\ncx=-4\ncy=1e12\n"
                          "[historyfn]\nhistory=\n"
                          "[edvol]\nvalue=loud\n[edvolr]\nvalue=nan\n"
                          "[runselect]\nvalue=maybe\n[showwave]\nvalue=2\n[showgrid]\nvalue=\n"
                          "[edeviceselected]\nvalue=x\n[edstyle]\nvalue=1.5\n"
                          "[edfullscreen]\nvalue=on\n[edrecformat]\nvalue=ogg\n"
                          "[griddisp]\nrowcount=-3\ncol0=a\n[tfiledialog1]\nlastdir=@Invalid()\n");
     }},
    {"a grid too large to be ours",
     [](const QString& path) { WriteBytes(path, "[griddisp]\nrowcount=2000000000\ncol0=a, b\n"); }},
    {"a folder in its place", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }},
    // Places that would leave the window off every screen, or overflow its rectangle.
    {"a place right of the screen",
     [](const QString& path) { WriteBytes(path, "[lorvanefo]\nx=5000\ny=100\n"); }},
    {"a place far up and left",
     [](const QString& path) { WriteBytes(path, "[lorvanefo]\nx=-100000\ny=-100000\n"); }},
    {"the largest place",
     [](const QString& path) { WriteBytes(path, "[lorvanefo]\nx=2147483647\ny=2147483647\n"); }},
    {"the smallest place",
     [](const QString& path) { WriteBytes(path, "[lorvanefo]\nx=-2147483648\ny=-2147483648\n"); }},
    // Typed values whose sizes claim 2^32-1 strings: read as text, they are refused.
    {"a history as a huge typed list",
     [](const QString& path) {
         // The doubled backslashes put the escapes into the file as text, not as raw bytes. The
         // value is typed as well and is refused although it holds a readable URL: the design URL
         // is expected.
         WriteBytes(path, "[historyfn]\nhistory=@Variant(\\0\\0\\0\\x0b\\xff\\xff\\xff\\xff)\n"
                          "value=@ByteArray(http://127.0.0.1:9/typed.mp3)\n");
     }},
    {"typed values in quotes and lists",
     [](const QString& path) {
         // The first history entry is a plain URL, yet the history is expected to be empty: one
         // typed entry discards the whole list.
         WriteBytes(path, "[historyfn]\nhistory=\"http://127.0.0.1:9/a.mp3\", "
                          "\"@Variant(\\0\\0\\0\\x0b\\xff\\xff\\xff\\xff)\"\n"
                          "[griddisp]\ncol0=\\x40Variant(\\0\\0\\0\\x0b\\xff\\xff\\xff\\xff)\n"
                          "[lorvanefo]\nx=@Variant(\\0\\0\\0\\x0b\\xff\\xff\\xff\\xff)\n");
     }},
};

// GoogleTest finds this by the argument's type and prints the name in messages instead of the
// bytes of the struct.
void PrintTo(const BadStateFile& file, std::ostream* out) {
    *out << file.name;
}

class WindowBadStateFile : public testing::TestWithParam<BadStateFile> {};

TEST_P(WindowBadStateFile, GivesTheDesignValuesAndTheWindowCentred) {
    LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
    AppFolder folder;
    const QString path = folder.file(QStringLiteral("lorvane.ini"));
    // Has to come before the window is made, since the state is read during its start-up.
    GetParam().make(path);
    QRect centred(QPoint(0, 0), QSize(348, 353));
    // Uses the available area, which leaves out panels and docks, and moves the rectangle without
    // changing its size.
    centred.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    {
        StartedWindow started(folder);
        tlorvanefo& w = started.window();
        ASSERT_TRUE(w.startedUp);
        // The design URL stands in the field without counting as a history entry.
        EXPECT_EQ(w.historyfn->value().toStdString(),
                  "https://ice1.somafm.com/groovesalad-128-mp3");
        EXPECT_TRUE(w.historyfn->history().isEmpty());
        EXPECT_DOUBLE_EQ(w.edvol->value(), 1.0);
        EXPECT_DOUBLE_EQ(w.edvolr->value(), 1.0);
        EXPECT_FALSE(w.runselect->value());
        EXPECT_FALSE(w.showwave->value());
        EXPECT_FALSE(w.showgrid->value());
        EXPECT_EQ(w.edeviceselected->value(), -1);
        EXPECT_EQ(w.edstyle->value(), 0);
        EXPECT_EQ(w.edfullscreen->value(), 0);
        EXPECT_EQ(w.edrecformat->value(), 0);
        EXPECT_EQ(w.stationName.toStdString(), "Lorvane");
        EXPECT_EQ(w.griddisp->rowCount(), 6);
        for (int row = 0; row < 6; ++row) {
            EXPECT_EQ(w.griddisp->cell(0, row).toStdString(), "");
        }
        EXPECT_TRUE(w.tfiledialog1.lastFolder.isEmpty());
        // A place off the screen is dropped as a whole, not pulled to the nearest edge: with
        // x=5000 and y=100 the usable y is not kept either.
        EXPECT_EQ(w.pos(), centred.topLeft());
        for (const char* item : {"showwav", "showgrid", "config/playaf", "config/fullscreen"}) {
            EXPECT_FALSE(Checked(w, item)) << item;
        }
        EXPECT_TRUE(Checked(w, "config/style/lorvanestyle"));
        EXPECT_TRUE(Checked(w, "config/devices/-1"));
    }
    // The close writes a good file wherever one can be written.
    if (QFileInfo(path).isDir()) {
        // With a folder at the path no state can be saved; closing must cope with that and leave
        // nothing inside the folder.
        EXPECT_TRUE(QDir(path).isEmpty());
    } else {
        // The same 14 sections as after an ordinary run, so a damaged file is made complete again
        // by one start and close.
        EXPECT_EQ(Groups(folder).size(), 14) << folder.stateFileText().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WindowBadStateFile, testing::ValuesIn(kBadStateFiles),
                         [](const testing::TestParamInfo<BadStateFile>& file) {
                             // Test names may hold only letters, digits and underscores, so the
                             // row names with their blanks cannot be used as they are.
                             return playertest::CaseName(file.param.name);
                         });

} // namespace
