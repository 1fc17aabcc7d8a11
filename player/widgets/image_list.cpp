/*
 * Keeps the source pictures untouched and a second list of pixmaps rendered from them under the
 * current options. The constructor and setOptions rebuild that list whole, so picture only looks
 * up a finished pixmap.
 */
#include "widgets/image_list.h"

#include <QImage>

ImageList::ImageList(const QString& name, QSize size, std::vector<QImage> pictures,
                     unsigned options)
    : name_(name), size_(size), pictures_(std::move(pictures)), options_(options) {
    render();
}

void ImageList::setOptions(unsigned options) {
    options_ = options;
    render();
}

QPixmap ImageList::picture(int index) const {
    if (index < 0 || index >= count()) {
        return {};
    }
    return rendered_[static_cast<std::size_t>(index)];
}

namespace {

// Splits alpha at the middle: 128 becomes fully opaque with its colour kept, 127 becomes fully
// transparent.
QImage WithPlainMask(const QImage& picture) {
    QImage plain = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(plain.scanLine(y));
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb pixel = line[x];
            line[x] = qAlpha(pixel) >= 128 ? qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), 255)
                                           : qRgba(0, 0, 0, 0);
        }
    }
    return plain;
}

QImage Opaque(const QImage& picture) {
    return picture.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Without bmo_masked the grey flag has no effect and pictures come out opaque. One pixmap is
// pushed per picture, in order, so count() also bounds rendered_.
void ImageList::render() {
    rendered_.clear();
    for (const QImage& picture : pictures_) {
        QImage shown;
        if ((options_ & bmo_masked) == 0) {
            shown = Opaque(picture);
        } else if ((options_ & bmo_graymask) != 0) {
            shown = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        } else {
            shown = WithPlainMask(picture);
        }
        rendered_.push_back(QPixmap::fromImage(shown));
    }
}
