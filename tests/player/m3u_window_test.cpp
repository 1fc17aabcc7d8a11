// M3U files through the window: the items " Export to m3u" and " Import  from m3u", the real
// file dialog they run (found as the active modal widget, a name typed into it, accepted),
// the bytes written, the rows read, and files that are no playlist at all.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

#include "m3u.h"
#include "support/test_env.h"
#include "support/window_harness.h"
#include "support/window_parts.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// The copy into a std::string keeps the full length, so a NUL does not cut the output short.
// Without this overload the bytes would be listed as single characters, which is hard to read for
// a whole file.
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

using Row = playertest::GridRow;
using playertest::FillGrid;
using playertest::GridRows;

// The placeholder separates a file that was not written from one that is empty, and it appears as
// the actual value in the failed comparison.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The function returns void because ASSERT needs that. A failed assertion leaves only this helper;
// the test that called it carries on with the failure recorded.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What the dialog showed.
struct DialogSeen {
    QString caption;
    QString folder;
    // The defaults here and below only fill the object until Answer replaces it as a whole with
    // the values read from a dialog.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QStringList filters;
    QString fileName; // the name field as it opened
    int fontHeight = 0;
    QColor fontColour;
    bool icon = false;
    bool sidePanel = false;
};

// Answers the next file dialog as a user does: types `typed` into its name field (empty: the
// field stays as it opened) and presses Enter, or cancels it.
class DialogAnswer {
public:
    // The object must exist before the click that opens the dialog: a modal dialog runs its own
    // event loop inside that click, and only a timer that is already running can act in there.
    explicit DialogAnswer(const QString& typed, bool accept = true)
        : typed_(typed), accept_(accept) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Answer(); });
        // Answer runs every 20 ms until it has dealt with one dialog. The timer is a member, so it
        // stops with the object and its callback cannot outlive the captured pointer.
        poll_.start(20);
    }
    // Stays empty if no file dialog was answered, which is how the tests tell a missing dialog
    // from a wrong one.
    const std::optional<DialogSeen>& seen() const { return seen_; }

private:
    void Answer() {
        // The cast gives null both when no modal widget is active and when it is something other
        // than a file dialog. In each case nothing is touched and the next tick looks again.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        // The object names are those of Qt's own widget-based file dialog. A native dialog has no
        // such children; then name is null and the dialog is rejected further down.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The folder is read in the background; once it is, the dialog selects a preset file
        // that exists, and a selected file wins over a typed name. A user waits for the list
        // too.
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        // True only when the field opened with a name whose file is already there. An export to
        // "mylist.m3u" sets this up for later exports in the same test; an import opens with an
        // empty field and skips the wait.
        const bool presetExists = name != nullptr && !name->text().isEmpty() &&
                                  QFile::exists(dialog->directory().filePath(name->text()));
        // The counter comes last in the condition, so it rises only on ticks that really wait. At
        // 20 ms a tick, 250 polls allow about five seconds; after that the answer goes ahead, so a
        // dialog that never settles gives a failed check and not a hang.
        if (presetExists && list != nullptr && !list->selectionModel()->hasSelection() &&
            ++polls_ < 250) {
            return;
        }
        // The user types into the focused name field of the active dialog; only then does the
        // dialog let a typed name replace the selected file.
        if (name != nullptr && !name->hasFocus() && ++polls_ < 250) {
            dialog->activateWindow();
            name->setFocus();
            return;
        }
        // Stopped before the dialog is answered, because closing it and sending keys can process
        // events; another tick would then answer a second time.
        poll_.stop();
        // Recorded before any typing, so the file name is the one the dialog opened with, and
        // before closing, while the side panel still counts as visible.
        seen_ = DialogSeen{dialog->windowTitle(),
                           dialog->directory().absolutePath(),
                           dialog->acceptMode(),
                           dialog->nameFilters(),
                           name != nullptr ? name->text() : QString(),
                           dialog->font().pixelSize(),
                           dialog->palette().color(QPalette::WindowText),
                           !dialog->windowIcon().isNull(),
                           dialog->findChild<QWidget*>(QStringLiteral("sidebar")) != nullptr &&
                               dialog->findChild<QWidget*>(QStringLiteral("sidebar"))->isVisible()};
        // A dialog without a name field is closed as well, since its event loop would otherwise
        // keep the test waiting. A cancelled dialog gets no typing at all.
        if (!accept_ || name == nullptr) {
            dialog->reject();
            return;
        }
        if (!typed_.isEmpty()) {
            // With the whole text selected, the first key replaces the preset: typing "one.m3u"
            // gives just that and not an addition to "mylist.m3u".
            name->selectAll();
            QTest::keyClicks(name, typed_);
        }
        QTest::keyClick(name, Qt::Key_Return);
    }

    QString typed_;
    bool accept_;
    QTimer poll_;
    int polls_ = 0;
    std::optional<DialogSeen> seen_;
};

class M3uFiles : public ::testing::Test {
protected:
    void SetUp() override {
        LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES");
        started_ = std::make_unique<StartedWindow>(folder_);
        // A borrowed pointer into the object held by started_. It is null until this line has run
        // and must not be used after started_ is gone.
        w_ = &started_->window();
        // The tests append file names directly to this path, so they rely on the slash at its end.
        m3u_ = folder_.file(QStringLiteral("m3u/"));
    }

    // " Export to m3u" has no name: it is found in the open "Config" menu by its caption.
    std::optional<DialogSeen> Export(const QString& typed, bool accept = true) {
        DialogAnswer answer(typed, accept);
        EXPECT_TRUE(playertest::ClickMenu(*w_, {QStringLiteral("config")}));
        // The click above has left this menu open, which the search below needs: the item is
        // clicked by its position inside the visible menu.
        QMenu* config = w_->menuItem({QStringLiteral("config")})->menu();
        for (QAction* item : config->actions()) {
            // The leading blank belongs to the caption. If the text changes, no item matches, no
            // dialog opens and the caller gets an empty result.
            if (item->text() == QStringLiteral(" Export to m3u")) {
                QTest::mouseClick(config, Qt::LeftButton, Qt::NoModifier,
                                  config->actionGeometry(item).center());
            }
        }
        playertest::Pump(std::chrono::milliseconds(0));
        return answer.seen();
    }

    // This item has a name, so the menu helper reaches it by path and no search by caption is
    // needed. As in Export, the answer is set up before the click.
    std::optional<DialogSeen> Import(const QString& typed, bool accept = true) {
        DialogAnswer answer(typed, accept);
        EXPECT_TRUE(playertest::ClickMenu(*w_, {QStringLiteral("config"), QStringLiteral("m3u")}));
        playertest::Pump(std::chrono::milliseconds(0));
        return answer.seen();
    }

    void ExpectNoMessage() {
        EXPECT_FALSE(w_->messagedlg->isVisible()) << w_->messagedlg->value().toStdString();
    }

    // Members are destroyed in reverse order, so the window goes away before the folder it was
    // started with. Swapping the two declarations would remove the folder first.
    AppFolder folder_;
    std::unique_ptr<StartedWindow> started_;
    tlorvanefo* w_ = nullptr;
    QString m3u_;
};

TEST_F(M3uFiles, ExportWritesTheRowsByteForByteThroughTheSaveDialog) {
    // The six empty rows of the form, to the preset name.
    const std::optional<DialogSeen> seen = Export(QString());
    ASSERT_TRUE(seen.has_value()) << "no dialog came";
    EXPECT_EQ(seen->caption, QStringLiteral("Choose a .m3u file name to export"));
    EXPECT_EQ(seen->mode, QFileDialog::AcceptSave);
    // The expected path goes through QDir as well, because absolutePath drops the slash at the end
    // of m3u_.
    EXPECT_EQ(seen->folder, QDir(m3u_).absolutePath());
    EXPECT_EQ(seen->fileName, QStringLiteral("mylist.m3u"));
    EXPECT_EQ(seen->filters, QStringList{QStringLiteral("*.m3u")});
    EXPECT_EQ(seen->fontHeight, 12) << "the window's font height";
    EXPECT_EQ(seen->fontColour, QColor(Qt::black));
    EXPECT_TRUE(seen->icon);
    EXPECT_TRUE(seen->sidePanel);
    ExpectNoMessage();
    // Each empty row adds a description line with two blanks after the comma and then an empty URL
    // line, six times over. Rows without any text are exported like others.
    EXPECT_EQ(ReadAll(m3u_ + QStringLiteral("mylist.m3u")),
              QByteArray("#EXTM3U\n#PLAYLIST: LORVANE\n") +
                  QByteArray("#EXTINF:,  ; \n\n").repeated(6));

    const struct {
        const char* typed;
        std::vector<Row> rows;
        QByteArray bytes;
    } cases[] = {
        {"one.m3u",
         {{QStringLiteral("Radio One"), QStringLiteral("Jazz"),
           QStringLiteral("http://127.0.0.1:9/radio-one.mp3")}},
         "#EXTM3U\n#PLAYLIST: LORVANE\n#EXTINF:, Radio One ; Jazz\n"
         "http://127.0.0.1:9/radio-one.mp3\n"},
        {"empty.m3u", {{}}, "#EXTM3U\n#PLAYLIST: LORVANE\n#EXTINF:,  ; \n\n"},
        // Cells as they are: blanks kept, no trimming; UTF-8 text; no extension added.
        {"no-extension",
         {{QStringLiteral(" Öl Radio "), QString(), QStringLiteral(" https://127.0.0.1:9/öl ")},
          {QString(), QStringLiteral("Folk ; Pop"), QStringLiteral("not a url")}},
         "#EXTM3U\n#PLAYLIST: LORVANE\n#EXTINF:,  \xc3\x96l Radio  ; \n"
         " https://127.0.0.1:9/\xc3\xb6l \n#EXTINF:,  ; Folk ; Pop\nnot a url\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The grid is filled anew for each case, so the file can hold only the rows of this case.
        FillGrid(w_->griddisp, c.rows);
        ASSERT_TRUE(Export(QLatin1String(c.typed)).has_value());
        ExpectNoMessage();
        EXPECT_EQ(ReadAll(m3u_ + QLatin1String(c.typed)), c.bytes);
    }
    // The name was typed without an extension and the dialog must not add one: the bytes were
    // found under the bare name, and no second file may exist.
    EXPECT_FALSE(QFile::exists(m3u_ + QStringLiteral("no-extension.m3u")));

    // An existing file is replaced without a question; a cancelled dialog writes nothing.
    FillGrid(w_->griddisp, {{QStringLiteral("Radio One"), QStringLiteral("Jazz"),
                             QStringLiteral("http://127.0.0.1:9/radio-one.mp3")}});
    // This file already holds the export of one empty row. The same row as in the first case is
    // written over it, so the bytes of that case are expected. A question about replacing it would
    // go unanswered, as DialogAnswer deals with a single dialog.
    ASSERT_TRUE(Export(QStringLiteral("empty.m3u")).has_value());
    EXPECT_EQ(ReadAll(m3u_ + QStringLiteral("empty.m3u")), cases[0].bytes);
    ASSERT_TRUE(Export(QStringLiteral("cancelled.m3u"), false).has_value());
    EXPECT_FALSE(QFile::exists(m3u_ + QStringLiteral("cancelled.m3u")));
}

TEST_F(M3uFiles, ImportTakesEveryUrlLineWithTheDescriptionBeforeIt) {
    const struct {
        const char* what;
        QByteArray file;
        std::vector<Row> rows;
    } cases[] = {
        {"a bracket ends the name, its genre is lost",
         "#EXTM3U\n#EXTINF:-1,Jazz Radio [128 kbit/s] ; Jazz\nhttp://127.0.0.1:9/jazz\n",
         {{QStringLiteral("Jazz Radio"), QStringLiteral("unknown"),
           QStringLiteral("http://127.0.0.1:9/jazz")}}},
        {"apostrophe entities in any case",
         "#EXTINF:0,Rock &#039;n&APOS; Roll &aPoS;s\nhttps://127.0.0.1:9/rock\n",
         {{QStringLiteral("Rock 'n' Roll 's"), QStringLiteral("unknown"),
           QStringLiteral("https://127.0.0.1:9/rock")}}},
        {"a ';' splits off the genre",
         "#EXTINF:, Radio One ; Jazz ; Blues \nhttp://127.0.0.1:9/one\n",
         {{QStringLiteral("Radio One"), QStringLiteral("Jazz ; Blues"),
           QStringLiteral("http://127.0.0.1:9/one")}}},
        {"two description lines: the later name, the first genre without a later one",
         "#EXTINF:,First ; Pop\n#EXTINF:,Second\nhttp://127.0.0.1:9/two\n"
         "#EXTINF:,Third ; Rock\n#EXTINF:,Fourth ; Soul\nhttp://127.0.0.1:9/four\n",
         {{QStringLiteral("Second"), QStringLiteral("Pop"),
           QStringLiteral("http://127.0.0.1:9/two")},
          {QStringLiteral("Fourth"), QStringLiteral("Soul"),
           QStringLiteral("http://127.0.0.1:9/four")}}},
        {"capital schemes and leading blanks are no URL lines",
         "#EXTINF:,Capital\nHTTP://127.0.0.1:9/caps\nHttps://127.0.0.1:9/caps\n"
         "  http://127.0.0.1:9/blank\n\thttp://127.0.0.1:9/tab\nhttp://127.0.0.1:9/kept\n",
         {{QStringLiteral("Capital"), QStringLiteral("unknown"),
           QStringLiteral("http://127.0.0.1:9/kept")}}},
        {"no description: ten bytes after the '//', then a fresh entry",
         "http://127.0.0.1:9/no-name\nhttp://x\n#EXTINF:,Named ; Genre\nhttp://127.0.0.1:9/n\n",
         {{QStringLiteral("127.0.0.1:"), QStringLiteral("unknown"),
           QStringLiteral("http://127.0.0.1:9/no-name")},
          {QStringLiteral("x"), QStringLiteral("unknown"), QStringLiteral("http://x")},
          {QStringLiteral("Named"), QStringLiteral("Genre"),
           QStringLiteral("http://127.0.0.1:9/n")}}},
        {"CRLF line ends and a last line without LF",
         "#EXTM3U\r\n#EXTINF:,Crlf Radio ; Talk\r\nhttp://127.0.0.1:9/crlf\r\n"
         "#EXTINF:,Last\r\nhttp://127.0.0.1:9/last",
         {{QStringLiteral("Crlf Radio"), QStringLiteral("Talk"),
           QStringLiteral("http://127.0.0.1:9/crlf")},
          {QStringLiteral("Last"), QStringLiteral("unknown"),
           QStringLiteral("http://127.0.0.1:9/last")}}},
        {"UTF-8 text",
         "#EXTINF:,Öl Radio ; Volksmusik\nhttp://127.0.0.1:9/öl\n",
         {{QStringLiteral("Öl Radio"), QStringLiteral("Volksmusik"),
           QStringLiteral("http://127.0.0.1:9/öl")}}},
        {"no URL lines: an empty grid", "#EXTM3U\n#PLAYLIST: LORVANE\nno comma here\n", {}},
    };
    bool first = true;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The numbering gives each case its own file, and the names are used again: the cancelled
        // import at the end types "case-1.m3u".
        const QString name = QStringLiteral("case-%1.m3u").arg(++n);
        WriteAll(m3u_ + name, c.file);
        // Every import replaces all rows, the form's six empty ones among them.
        FillGrid(w_->griddisp,
                 {{QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old")}});
        const std::optional<DialogSeen> seen = Import(name);
        ASSERT_TRUE(seen.has_value()) << "no dialog came";
        // The look of the dialog does not depend on the file, so it is checked for the first case
        // only.
        if (first) {
            first = false;
            EXPECT_EQ(seen->caption, QStringLiteral("Choose a .m3u file to import"));
            EXPECT_EQ(seen->mode, QFileDialog::AcceptOpen);
            EXPECT_EQ(seen->folder, QDir(m3u_).absolutePath());
            EXPECT_EQ(seen->fileName, QString()) << "no preset name";
            EXPECT_EQ(seen->filters, QStringList{QStringLiteral("*.m3u")});
            EXPECT_EQ(seen->fontHeight, 12);
            EXPECT_TRUE(seen->sidePanel);
        }
        ExpectNoMessage();
        // The whole list is compared, so a surviving "old" row fails the case, the last one
        // included, where nothing may remain.
        EXPECT_EQ(GridRows(w_->griddisp), c.rows);
    }

    // A cancelled dialog leaves the rows.
    const std::vector<Row> before = GridRows(w_->griddisp);
    // The last case left the grid empty and "case-1.m3u" holds one station, so an import that ran
    // in spite of the cancel would show up as an extra row.
    ASSERT_TRUE(Import(QStringLiteral("case-1.m3u"), false).has_value());
    EXPECT_EQ(GridRows(w_->griddisp), before);
}

TEST_F(M3uFiles, AnExportedGridComesBackTrimmedWithoutRowsThatHaveNoUrl) {
    // Of six rows three come back. The first is lost to the blank in front of its URL, the second
    // has no URL and the fifth has another scheme. The nameless one returns under the start of its
    // address, the one without a genre as "unknown".
    FillGrid(w_->griddisp,
             {{QStringLiteral(" Radio One "), QStringLiteral(" Jazz "),
               QStringLiteral(" http://127.0.0.1:9/one ")},
              {},
              {QString(), QStringLiteral("Pop"), QStringLiteral("https://127.0.0.1:9/unnamed")},
              {QStringLiteral("No Genre"), QString(), QStringLiteral("http://127.0.0.1:9/nogenre")},
              {QStringLiteral("Not Played"), QStringLiteral("Rock"),
               QStringLiteral("ftp://127.0.0.1/x")},
              {QStringLiteral("Öl Radio"), QStringLiteral("Folk"),
               QStringLiteral("http://127.0.0.1:9/öl")}});
    ASSERT_TRUE(Export(QStringLiteral("round.m3u")).has_value());
    // Emptying the grid makes sure that the rows compared below come from the file and are not
    // left over from before the export.
    FillGrid(w_->griddisp, {});
    ASSERT_TRUE(Import(QStringLiteral("round.m3u")).has_value());
    ExpectNoMessage();
    // The first row's URL line begins with a blank: it is no URL line, so its description
    // goes to the next entry, whose own description replaces it.
    const std::vector<Row> expected = {
        {QStringLiteral("127.0.0.1:"), QStringLiteral("Pop"),
         QStringLiteral("https://127.0.0.1:9/unnamed")},
        {QStringLiteral("No Genre"), QStringLiteral("unknown"),
         QStringLiteral("http://127.0.0.1:9/nogenre")},
        {QStringLiteral("Öl Radio"), QStringLiteral("Folk"),
         QStringLiteral("http://127.0.0.1:9/öl")},
    };
    EXPECT_EQ(GridRows(w_->griddisp), expected);

    // Exported and imported again: the same rows.
    ASSERT_TRUE(Export(QStringLiteral("again.m3u")).has_value());
    FillGrid(w_->griddisp, {});
    ASSERT_TRUE(Import(QStringLiteral("again.m3u")).has_value());
    EXPECT_EQ(GridRows(w_->griddisp), expected);
}

// Files that are no playlist: the window neither crashes nor hangs; what cannot be read or
// written is said in the message box and the grid is left as the rules say.
TEST_F(M3uFiles, FilesThatAreNoPlaylistNeverStopTheWindow) {
    const std::vector<Row> kept = {
        {QStringLiteral("Kept"), QStringLiteral("Rows"), QStringLiteral("http://127.0.0.1:9/k")}};

    QByteArray binary(1 << 20, Qt::Uninitialized);
    // A fixed seed repeats the same bytes in each run, so a failure can be reproduced.
    QRandomGenerator random(4711);
    for (char& byte : binary) {
        byte = static_cast<char>(random.bounded(256));
    }
    binary.replace('\n', 'x'); // one huge line
    QByteArray invalid(
        "#EXTINF:,Bad \xff\xfe Bytes \xc3\x28 ; G\xe9nre\nhttp://127.0.0.1:9/\xc0\xaf\n");
    // The length of 24 is needed because the text starts with a NUL and would otherwise count as
    // empty. Its address does not stand at the start of the line, so this line adds no row and the
    // case expects just one.
    invalid += QByteArray("\x00\x01\x02 http://not-at-start\n", 24);

    QByteArray tooMany;
    // One line more than the limit allows. The lines are short enough for the file to stay below
    // the size limit, so the import starts and stops at the row limit, with the rows read so far
    // and a message.
    for (std::size_t i = 0; i <= kM3uMaxRows; ++i) {
        tooMany += "http://127.0.0.1:9/" + QByteArray::number(static_cast<qulonglong>(i)) + "\n";
    }

    const struct {
        const char* what;
        QByteArray file;
        int rowsAfter; // -1: the rows from before stay
        // Whether the message box must open. It is independent of rowsAfter: too many stations
        // fill the grid and give a message, while binary bytes empty it without one.
        bool message;
    } cases[] = {
        {"binary bytes", binary, 0, false},
        {"text that is no valid UTF-8", invalid, 1, false},
        {"more stations than a grid takes", tooMany, static_cast<int>(kM3uMaxRows), true},
        {"larger than a playlist can be",
         QByteArray(static_cast<qsizetype>(kM3uMaxFileBytes) + 1, '#'), -1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("bad-%1.m3u").arg(++n);
        WriteAll(m3u_ + name, c.file);
        FillGrid(w_->griddisp, kept);
        // One window serves all cases, so a message from an earlier case would otherwise count for
        // this one.
        w_->messagedlg->hide();
        ASSERT_TRUE(Import(name).has_value());
        ASSERT_TRUE(w_->isVisible());
        // A refused file must leave the cells themselves, not just the number of rows, so the
        // whole grid is compared with what was filled in.
        if (c.rowsAfter < 0) {
            EXPECT_EQ(GridRows(w_->griddisp), kept);
        } else {
            EXPECT_EQ(w_->griddisp->rowCount(), c.rowsAfter);
        }
        EXPECT_EQ(w_->messagedlg->isVisible(), c.message) << w_->messagedlg->value().toStdString();
        if (c.message) {
            // The box has to name the file. The names differ from case to case, so a text left
            // over from another case would not match.
            EXPECT_TRUE(w_->messagedlg->value().contains(name))
                << w_->messagedlg->value().toStdString();
            EXPECT_EQ(w_->messagedlg->fontColor(), QColor(Qt::red));
            EXPECT_EQ(w_->bno->text(), QStringLiteral("OK"));
        }
    }
    // The invalid bytes arrive as replacement characters, the row is usable.
    Import(QStringLiteral("bad-2.m3u"));
    EXPECT_TRUE(w_->griddisp->cell(0, 0).startsWith(QStringLiteral("Bad ")));
    // The first argument of cell is the column: 0 holds the name and 2 the URL, here both of the
    // first row.
    EXPECT_TRUE(w_->griddisp->cell(2, 0).startsWith(QStringLiteral("http://127.0.0.1:9/")));

    // A file that cannot be written: the error in the box, the window goes on.
    w_->messagedlg->hide();
    FillGrid(w_->griddisp, kept);
    // On Linux this device can be opened, but each write to it fails for lack of space, so the
    // error comes from writing and not from creating the file. The absolute path typed into the
    // dialog takes precedence over the folder it shows.
    ASSERT_TRUE(Export(QStringLiteral("/dev/full")).has_value());
    EXPECT_TRUE(w_->messagedlg->isVisible());
    EXPECT_TRUE(w_->messagedlg->value().contains(QStringLiteral("/dev/full")))
        << w_->messagedlg->value().toStdString();
    EXPECT_EQ(w_->messagedlg->toolTip(), w_->messagedlg->value()) << "the whole text as a hint";
    // Taken before the click on the button, while the message is still on the screen.
    playertest::SaveScreenshot(*w_, QStringLiteral("m3u-write-error"));
    playertest::Click(w_->bno);
    EXPECT_FALSE(w_->messagedlg->isVisible());
    // The grid still holds the one row filled in before the failed export, so a single added row
    // makes two. This shows both that the export left the grid alone and that the buttons work
    // again after the message.
    playertest::Click(w_->baddrow);
    EXPECT_EQ(w_->griddisp->rowCount(), 2) << "the window still answers";
}

} // namespace
