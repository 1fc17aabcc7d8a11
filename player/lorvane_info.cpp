// The info panel from the stream's ICY text and station headers, and the station picture:
// its download, its painting and its enlarged view.

#include <QAction>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include "layout_math.h"
#include "lorvane.h"
#include "ovra_flat.h"
#include "panel_text.h"
#include "picture_fetch.h"

namespace {

const QString kIcyTitleKey = QStringLiteral("StreamTitle=");
const QString kIcyPictureKey = QStringLiteral("StreamUrl=");

} // namespace

// Called by ttimer1 while an MP3 stream plays and once directly from startRoad for other formats.
// It compares the current ICY text with lastIcy and rebuilds the panel only when they differ.
void tlorvanefo::ontimericy() {
    levelsAllowed = false;
    // The destructor allows the levels again on every way out, the early return and an exception
    // included. Otherwise LoopProcPlayer1 would go on skipping the meters.
    struct LevelsAgain {
        bool& allowed;
        ~LevelsAgain() { allowed = true; }
    } levelsAgain{levelsAllowed};

    QString indent;
    infopanel->setTag(0);
    QString icy = QStringLiteral(" ");
    const bool mp3 = streamFormat == kFormatMp3;
    if (mp3 && currentInput >= 0) {
        // The call leaves the text alone when the input has none to give.
        static const char kUnchanged[] = " ";
        const char* text = kUnchanged;
        FlatGetIcyText(currentPlayer, currentInput, &text);
        // The pointers are compared, not the characters, so a blank text delivered by the call
        // still counts as delivered. A null pointer gives an empty string, which differs from the
        // single blank.
        if (text != kUnchanged) {
            icy = text != nullptr ? QString::fromLocal8Bit(text) : QString();
        }
    }
    // startRoad sets lastIcy to "icy", so the first call of a play passes here even when the text
    // is just the blank.
    if (icy == lastIcy) {
        return;
    }
    PanelFields fields;
    fields.mp3 = mp3;
    if (mp3 && icy.contains(kIcyTitleKey)) {
        fields.title = IcyTitle(icy);
    }
    if (currentInput >= 0) {
        fields.description =
            QString::fromStdString(FlatGetDescriptionHeader(currentPlayer, currentInput));
        fields.genre = QString::fromStdString(FlatGetGenreHeader(currentPlayer, currentInput));
        fields.name = QString::fromStdString(FlatGetNameHeader(currentPlayer, currentInput));
        fields.stationAddress =
            QString::fromStdString(FlatGetUrlHeader(currentPlayer, currentInput));
    }
    if (mp3 && icy.contains(kIcyPictureKey)) {
        const QString picture = IcyPictureUrl(icy);
        if (!TrimBlanksAndControls(picture).isEmpty()) {
            getpicture(picture);
            indent = QString(10, QLatin1Char(' '));
        }
    }
    // The tag was cleared on entry, so 1 here means that getpicture has just failed; the text then
    // gets no indent.
    if (infopanel->tag() == 1) {
        indent.clear();
    }
    infopanel->setTag(0);
    fields.streamUrl = streamURL;
    fields.indent = indent;
    infopanel->setValue(ComposePanelText(fields));
    // Stored last: if a step above throws, the same text still counts as new at the next call.
    lastIcy = icy;
}

void tlorvanefo::getpicture(const QString& url) {
    PimgPreview->hide();
    PimgPreview->repaint();
    // A picture that just failed fails again at the next title change: it is not fetched
    // again, which would hold the window once more for as long as the download's deadline.
    const std::optional<QByteArray> body =
        url == failedPictureUrl_ ? std::nullopt
                                 : FetchStationPicture(url.toLocal8Bit().toStdString());
    // A skipped download takes this path too, so the panel loses its indent for a remembered
    // failure as well.
    if (!body) {
        pictureFailed(url);
        return;
    }
    stationPicture.reset();
    pictureLoaded = false;
    QImage picture = DecodeStationPicture(*body);
    if (picture.isNull()) {
        pictureFailed(url);
        return;
    }
    failedPictureUrl_.clear();
    stationPicture = std::move(picture);
    QThread::msleep(100);
    // Set before the repaint, because onpaintimg draws nothing while this is false.
    pictureLoaded = true;
    PimgPreview->show();
    PimgPreview->repaint();
}

void tlorvanefo::pictureFailed(const QString& url) {
    failedPictureUrl_ = url;
    infopanel->setTag(1);
    // An enlarged view without its picture would leave the window enlarged, its menu hidden.
    if (PimgPreview->tag() == 1) {
        restorePicture();
    }
}

void tlorvanefo::onpaintimg(QPainter& canvas) {
    if (!pictureLoaded || !stationPicture) {
        return;
    }
    const QSize box = PimgPreview->size();
    // The veil is painted on this scaled copy; stationPicture stays as decoded, so repeated paints
    // don't darken it.
    QImage shown = stationPicture->scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // A faint grey veil with a faint amber border: one eighth of full opacity.
        QPainter veil(&shown);
        veil.setOpacity(8192.0 / 65535.0);
        veil.fillRect(QRect(QPoint(0, 0), box), QColor::fromRgba(0xFF505050));
        veil.setPen(QColor::fromRgba(0xFFFFC000));
        veil.setBrush(Qt::NoBrush);
        // A one-pixel pen draws a rectangle's far edges at x + width and y + height. For a box 100
        // wide the rectangle is 99 wide and its right edge falls on column 99, still inside.
        veil.drawRect(QRect(QPoint(0, 0), box).adjusted(0, 0, -1, -1));
    }
    canvas.drawImage(0, 0, shown);
}

void tlorvanefo::onclickimage(MouseEventKind kind, const QMouseEvent&) {
    if (!startedUp || kind != MouseEventKind::Release) {
        return;
    }
    if (PimgPreview->tag() == 0) {
        savedWindowPos = pos();
        tmainmenu1->hide();
        if (menuItem({QStringLiteral("config"), QStringLiteral("fullscreen")})->isChecked()) {
            hide();
            // The maximum is normally held at the window's normal size and would cap the resize
            // below. The minimum stays untouched, since restorePicture reads the normal size from
            // it.
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            const QScreen* shown =
                screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
            const QRect area = shown != nullptr ? shown->geometry() : QRect(0, 0, 800, 800);
            // On a 1920 x 1080 screen at the origin this gives 1920 x 1030, placed at y = 20.
            resize(area.width(), area.height() - 50);
            move(0, 20);
            setMaximumSize(width(), height());
        }
        PimgPreview->setGeometry(PimgPreview->x(), 0, width(),
                                 height() + RoundHalfEven(fontScale * 2 / 12.0));
        // While the tag is 1, LoopProcPlayer1 draws no levels, and onstop, closeEvent and
        // pictureFailed know that they must restore the window.
        PimgPreview->setTag(1);
        PimgPreview->raise();
    } else {
        restorePicture();
    }
    show();
    raise();
    activateWindow();
    PimgPreview->update();
}

// Relies on the minimum size still being the normal size and on savedWindowPos from the enlarging
// click, so callers check for tag 1 first.
void tlorvanefo::restorePicture() {
    setMaximumWidth(minimumWidth());
    setMaximumHeight(minimumHeight());
    resize(minimumWidth(), minimumHeight());
    move(savedWindowPos);
    tmainmenu1->show();
    // Back to a square as high as the info panel and level with it; x is never changed by the
    // enlarging.
    PimgPreview->setGeometry(PimgPreview->x(), infopanel->y(), infopanel->height(),
                             infopanel->height());
    PimgPreview->setTag(0);
}

// Copies the menu's check mark into edfullscreen as 1 or 0. A picture already enlarged keeps its
// size, as onclickimage reads the menu item only when it enlarges.
void tlorvanefo::onafterfullscreen() {
    edfullscreen->setValue(
        menuItem({QStringLiteral("config"), QStringLiteral("fullscreen")})->isChecked() ? 1 : 0);
}
