// The level meters and the live wave strip, fed once per processed block, and the layout
// that shows or hides the strip and the playlist grid.

#include <QAction>
#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "layout_math.h"
#include "lorvane.h"
#include "ovra_flat.h"

namespace {

// Takes the style numbers of edstyle; a number outside 0 to 2 gets the last colour.
QColor WaveBackground(int style) {
    switch (style) {
    case 0:
        return QColor(0x5F605F);
    case 1:
        return QColor(Qt::black);
    case 2:
        return QColor(0x636363);
    default:
        return QColor(0xB6C4AF);
    }
}

int Bottom(const QWidget* widget) {
    return widget->y() + widget->height();
}

// A level as a line length: values past the range are drawn long (the bitmap clips them),
// values that are no number as zero.
double Drawable(double level) {
    // The test comes first because clamp would let a NaN through. Infinity becomes 0 too, while a
    // level of 9 becomes 4, which keeps the rounded line length a small whole number.
    return std::isfinite(level) ? std::clamp(level, -4.0, 4.0) : 0.0;
}

// show() on a shown widget changes nothing but still asks the platform how to show it, on
// every block.
void ShowIfHidden(QWidget* widget) {
    if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide) || widget->isHidden()) {
        widget->show();
    }
}

// The pixels a one-pixel pen draws from (x, from) to (x, to), both ends included, clipped to
// the image; written straight into it, as a painter begun on every block costs more than
// the line.
void VerticalLine(QImage& image, int x, int from, int to, QColor colour) {
    if (x < 0 || x >= image.width()) {
        return;
    }
    const int top = std::max(std::min(from, to), 0);
    const int bottom = std::min(std::max(from, to), image.height() - 1);
    const QRgb pixel = colour.rgb();
    for (int y = top; y <= bottom; ++y) {
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = pixel;
    }
}

} // namespace

void tlorvanefo::LoopProcPlayer1() {
    if (levelsAllowed && PimgPreview->tag() == 0) {
        ShowLevel();
    }
}

void tlorvanefo::ShowLevel() {
    ShowIfHidden(vuLeft);
    ShowIfHidden(vuRight);
    if (currentInput < 0) {
        return;
    }
    const double left = FlatGetPeakLeft(currentPlayer, currentInput);
    const double right = FlatGetPeakRight(currentPlayer, currentInput);
    if (left >= 0 && left <= 1) {
        vuLeft->setValue(left * edvol->value());
    }
    if (right >= 0 && right <= 1) {
        vuRight->setValue(right * edvolr->value());
    }
    if (panelwave->isVisible()) {
        if (width() < waveX) {
            InitDrawLive();
        }
        DrawLive(left, right);
    }
}

void tlorvanefo::InitDrawLive() {
    const QColor background = WaveBackground(edstyle->value());
    // DrawLive works from this stored size, so a resized panel counts only after the next call
    // here.
    waveSize = panelwave->size();
    waveX = 1;
    // At least one pixel each way, since an image of zero size is null and cannot be painted on.
    sliderimage.image = QImage(waveSize.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    sliderimage.image.fill(background);
    sliderimage.masked = true;
    sliderimage.transparentColor = background;
    panelwave->update();
}

void tlorvanefo::DrawLive(double left, double right) {
    const int height = waveSize.height();
    const int half = height / 2;
    const int x = waveX;
    // The first column after a start unmasks the whole bitmap; later ones change themselves.
    const bool wholeStrip = sliderimage.masked;
    sliderimage.masked = false;
    const int leftEnd = half - 1 - RoundHalfEven((half - 3) * Drawable(left));
    const int rightEnd = half + RoundHalfEven((half - 3) * Drawable(right));
    QImage& strip = sliderimage.image;
    if (strip.format() == QImage::Format_RGB32) {
        VerticalLine(strip, x, half - 2, leftEnd, QColor(0xD69696));
        VerticalLine(strip, x, half, rightEnd, QColor(0x859AE6));
    } else {
        QPainter canvas(&strip);
        canvas.setPen(QColor(0xD69696));
        canvas.drawLine(x, half - 2, x, leftEnd);
        canvas.setPen(QColor(0x859AE6));
        canvas.drawLine(x, half, x, rightEnd);
    }
    if (wholeStrip) {
        panelwave->update();
    } else {
        panelwave->update(QRect(x, 0, 1, height));
    }
    waveX = waveX + 1;
}

void tlorvanefo::onchangeshowwave() {
    // The height was fixed at the end of the previous call, and resize below could not change it
    // without lifting both limits first.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    const double f = fontScale / 12.0;
    const int step = RoundHalfEven(f);
    const bool wave = showwave->value();
    const bool grid = showgrid->value();
    int windowHeight = 0;
    panelwave->setVisible(wave);
    for (QWidget* part : std::initializer_list<QWidget*>{griddisp, baddrow, bdelrow}) {
        part->setVisible(grid);
    }
    if (grid) {
        // Without the strip the grid moves up to the strip's own place, so no gap is left.
        griddisp->move(griddisp->x(), wave ? Bottom(panelwave) + step : panelwave->y() + step);
        baddrow->move(baddrow->x(), Bottom(griddisp) + step);
        bdelrow->move(bdelrow->x(), Bottom(griddisp) + step);
        // The room for the main menu is part of the window's height. At fontScale 24, f is 2, so
        // 36 and 8 pixels are added below the button.
        windowHeight = Bottom(baddrow) + RoundHalfEven(18 * f) + RoundHalfEven(4 * f);
    } else if (wave) {
        windowHeight = Bottom(panelwave) + RoundHalfEven(18 * f);
    } else {
        windowHeight = Bottom(panelcommand) + RoundHalfEven(18 * f) + RoundHalfEven(2 * f);
    }
    resize(width(), windowHeight);
    // Lets the resize take effect before height() is read and fixed as the new minimum and
    // maximum.
    QCoreApplication::processEvents();
    setMinimumHeight(height());
    setMaximumHeight(height());
    // An enlarged picture has to be fitted again, as the window has just changed its height under
    // it.
    if (PimgPreview->tag() == 1 && PimgPreview->isVisible()) {
        tmainmenu1->hide();
        PimgPreview->setGeometry(PimgPreview->x(), 0, width(),
                                 height() + RoundHalfEven(fontScale * 2 / 12.0));
        PimgPreview->update();
    }
}

void tlorvanefo::onaftermenushowwav() {
    // Both values must be set before the layout runs, because it reads them and not the menu
    // marks.
    showwave->setValue(menuItem({QStringLiteral("showwav")})->isChecked());
    showgrid->setValue(menuItem({QStringLiteral("showgrid")})->isChecked());
    onchangeshowwave();
}
