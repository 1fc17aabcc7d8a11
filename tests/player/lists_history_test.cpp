// The URL field with its history, as the user meets it in the window: typing and Enter,
// the drop-down list with the mouse and the keys, Escape, the selection on entry, and the
// clear-history question in the window's message box.

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

#include "support/test_env.h"
#include "support/window_harness.h"

// Readable failures: texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using playertest::AppFolder;
using playertest::StartedWindow;

namespace {

const QString kLongUrl = QStringLiteral("http://127.0.0.1:9/") + QString(160, QLatin1Char('x')) +
                         QStringLiteral("/the-end.mp3");

QString Url(int n) {
    return QStringLiteral("http://127.0.0.1:9/station%1.mp3").arg(n);
}

void Activate(QWidget& window) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Types text into the URL field as the user does: the field's text is replaced.
void TypeIntoField(HistoryEdit* field, const QString& text, bool enter) {
    field->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field, text);
    if (enter) {
        QTest::keyClick(field, Qt::Key_Return);
    }
}

bool PopupOpen(HistoryEdit* field) {
    return field->view()->isVisible();
}

class HistoryField : public ::testing::Test {
protected:
    void SetUp() override { LORVANE_REQUIRE_ENV("LORVANE_PROBE_ADDRESSES"); }
    AppFolder folder_;
};

TEST_F(HistoryField, EnterCommitsNewestFirstWithoutDuplicatesAndKeepsFifty) {
    StartedWindow started(folder_);
    tlorvanefo& w = started.window();
    Activate(w);
    HistoryEdit* field = w.historyfn;
    ASSERT_EQ(field->history(), QStringList());
    for (int n = 0; n < 55; ++n) {
        TypeIntoField(field, Url(n), true);
    }
    QStringList expected;
    for (int n = 54; n >= 5; --n) {
        expected << Url(n);
    }
    EXPECT_EQ(field->history(), expected) << "the 50 newest, newest first";
    EXPECT_EQ(field->value(), Url(54));

    // An older entry entered again moves to the top, the list stays 50 long.
    TypeIntoField(field, Url(30), true);
    expected.removeAll(Url(30));
    expected.prepend(Url(30));
    EXPECT_EQ(field->history(), expected);

    // Text typed without Enter is no value yet; Escape brings the value back.
    TypeIntoField(field, QStringLiteral("http://127.0.0.1:9/typo"), false);
    EXPECT_EQ(field->value(), Url(30));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->currentText(), Url(30));
    EXPECT_EQ(field->history(), expected);
}

TEST_F(HistoryField, SelectsTheWholeTextOnEntryAndOnTheFirstClick) {
    StartedWindow started(folder_);
    tlorvanefo& w = started.window();
    Activate(w);
    w.historyfn->setValue(kLongUrl);
    w.griddisp->show();
    w.griddisp->setFocus();
    ASSERT_FALSE(w.historyfn->hasFocus());

    QTest::mouseClick(w.historyfn->lineEdit(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 8));
    playertest::Pump(std::chrono::milliseconds(20));
    ASSERT_TRUE(w.historyfn->hasFocus());
    EXPECT_EQ(w.historyfn->lineEdit()->selectedText(), kLongUrl) << "the first click";

    // A second click places the cursor.
    QTest::mouseClick(w.historyfn->lineEdit(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 8));
    playertest::Pump(std::chrono::milliseconds(20));
    EXPECT_EQ(w.historyfn->lineEdit()->selectedText(), QString());

    w.griddisp->setFocus();
    w.historyfn->setFocus(Qt::TabFocusReason);
    playertest::Pump(std::chrono::milliseconds(20));
    EXPECT_EQ(w.historyfn->lineEdit()->selectedText(), kLongUrl) << "entered by the keyboard";
}

TEST_F(HistoryField, TheListOpensFromTheKeyboardWithoutStepping) {
    StartedWindow started(folder_);
    tlorvanefo& w = started.window();
    Activate(w);
    HistoryEdit* field = w.historyfn;
    TypeIntoField(field, kLongUrl, true);
    TypeIntoField(field, Url(2), true);
    TypeIntoField(field, Url(1), true);
    w.setWindowTitle(QStringLiteral("Some Station"));
    w.stationName = QStringLiteral("Some Station");

    // Up and Down never step through the history (each step would be a new value).
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_FALSE(PopupOpen(field));
    EXPECT_EQ(field->value(), Url(1));

    struct Opener {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Opener& opener :
         {Opener{Qt::Key_Down, Qt::NoModifier}, Opener{Qt::Key_Down, Qt::AltModifier},
          Opener{Qt::Key_F4, Qt::NoModifier}}) {
        SCOPED_TRACE(opener.key);
        QTest::keyClick(field, opener.key, opener.modifiers);
        ASSERT_TRUE(PopupOpen(field));
        EXPECT_EQ(field->value(), Url(1)) << "opening the list commits nothing";
        QAbstractItemView* list = field->view();
        EXPECT_EQ(field->maxVisibleItems(), 100);
        EXPECT_EQ(list->palette().color(QPalette::Highlight), QColor(0xFFCD8F));
        // Long entries are clipped at their left end, and their hint is the whole entry.
        EXPECT_LE(list->width(), field->width());
        EXPECT_EQ(list->textElideMode(), Qt::ElideLeft);
        const QModelIndex longEntry = list->model()->index(2, 0);
        EXPECT_EQ(longEntry.data(Qt::DisplayRole).toString(), kLongUrl);
        EXPECT_EQ(longEntry.data(Qt::ToolTipRole).toString(), kLongUrl);
        EXPECT_GT(list->fontMetrics().horizontalAdvance(kLongUrl), list->viewport()->width());

        // Closed without a choice: the caption and station name go back to the program's.
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_FALSE(PopupOpen(field));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Lorvane"));
        EXPECT_EQ(w.stationName, QStringLiteral("Lorvane"));
        EXPECT_EQ(field->value(), Url(1));
        w.setWindowTitle(QStringLiteral("Some Station"));
        w.stationName = QStringLiteral("Some Station");
    }
}

TEST_F(HistoryField, AChoiceWithTheMouseBecomesTheValue) {
    StartedWindow started(folder_);
    tlorvanefo& w = started.window();
    Activate(w);
    HistoryEdit* field = w.historyfn;
    TypeIntoField(field, Url(3), true);
    TypeIntoField(field, Url(2), true);
    TypeIntoField(field, Url(1), true);
    w.setWindowTitle(QStringLiteral("Some Station"));
    int changes = 0;
    QObject::connect(field, &HistoryEdit::valueChanged, [&changes] { ++changes; });

    // The arrow at the right end of the field opens the list.
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier,
                      QPoint(field->width() - 6, field->height() / 2));
    ASSERT_TRUE(PopupOpen(field));
    // The list ignores a release that comes as quickly as the one of the opening click.
    playertest::Pump(std::chrono::milliseconds(QApplication::doubleClickInterval() + 100));
    QAbstractItemView* list = field->view();
    const QModelIndex third = list->model()->index(2, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(third).center());
    ASSERT_TRUE(playertest::WaitFor([&] { return !PopupOpen(field); }));

    EXPECT_EQ(field->value(), Url(3));
    EXPECT_EQ(field->currentText(), Url(3));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(field->history(), (QStringList{Url(3), Url(1), Url(2)}));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Lorvane"));
    EXPECT_EQ(w.stationName, QStringLiteral("Lorvane"));
    EXPECT_TRUE(w.btnStart->isEnabled()) << "Select>Play is off: nothing plays";
}

// The question in the window's box, answered "No" and then "Yes"; a restart keeps the empty
// list and the URL.
TEST_F(HistoryField, TheClearQuestionKeepsTheHistoryOnNoAndEmptiesItOnYes) {
    {
        StartedWindow started(folder_);
        tlorvanefo& w = started.window();
        Activate(w);
        TypeIntoField(w.historyfn, Url(2), true);
        TypeIntoField(w.historyfn, Url(1), true);
        ASSERT_TRUE(playertest::ClickMenu(
            w, {QStringLiteral("config"), QStringLiteral("style"), QStringLiteral("carbonstyle")}));
        // A failure message leaves the box red; the question is in the window's font colour.
        w.showMessage(QStringLiteral("something failed"), Qt::red);

        for (const bool yes : {false, true}) {
            SCOPED_TRACE(yes ? "Yes" : "No");
            ASSERT_TRUE(playertest::ClickMenu(
                w, {QStringLiteral("config"), QStringLiteral("clearhistory")}));
            ASSERT_TRUE(w.messagedlg->isVisible());
            EXPECT_EQ(w.messagedlg->value(), QStringLiteral("  Delete all URL history ?"));
            EXPECT_EQ(w.messagedlg->y(), 20);
            EXPECT_TRUE(w.byes->isVisible());
            EXPECT_EQ(w.byes->text(), QStringLiteral("Yes"));
            EXPECT_EQ(w.bno->text(), QStringLiteral("No"));
            for (const QColor color :
                 {w.messagedlg->fontColor(), w.byes->fontColor(), w.bno->fontColor()}) {
                EXPECT_EQ(color, QColor(Qt::white));
            }
            playertest::SaveScreenshot(w, yes ? QStringLiteral("lists-clear-question")
                                              : QStringLiteral("lists-clear-question-no"));
            playertest::Click(yes ? w.byes : w.bno);
            EXPECT_FALSE(w.messagedlg->isVisible());
            EXPECT_EQ(w.historyfn->history(), yes ? QStringList() : (QStringList{Url(1), Url(2)}));
            EXPECT_EQ(w.historyfn->value(), Url(1));
            EXPECT_EQ(w.historyfn->currentText(), Url(1));
        }
    }
    StartedWindow restarted(folder_);
    EXPECT_EQ(restarted->historyfn->history(), QStringList());
    EXPECT_EQ(restarted->historyfn->count(), 0) << "the drop-down list is empty";
    EXPECT_EQ(restarted->historyfn->value(), Url(1));
}

} // namespace
