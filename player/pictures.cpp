/*
 * Paints the program's small pictures with QPainter into transparent images, so no picture files
 * are loaded. The transport glyphs are built as paths and share one routine that gives them the
 * same rim and shading, while the frame pieces are set pixel by pixel. Both lists are addressed by
 * position, so the order of the push_back calls is part of the contract: FrameTemplate::paint, for
 * one, picks corners and edges by fixed index. The window icon is painted in one pass from back to
 * front.
 */
#include "pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A new QImage holds uninitialised memory, so the fill is needed before anything is painted. It
// leaves the untouched pixels transparent, which gives the pictures their masks.
QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A glyph: a dark shape with a light rim, so that it reads on light and dark faces.
void DrawGlyphShape(QPainter& painter, const QPainterPath& shape, QColor fill) {
    // The outline is stroked twice, and the order matters. The light pen is 2 wide and centred on
    // the outline, so it reaches 1 pixel outwards; the dark pen then covers half a pixel of that,
    // and the fill hides the inner half. About half a pixel of light rim remains outside.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(QColor(255, 255, 255, 150), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // The fade is in image coordinates, not relative to the shape, so glyphs that span roughly 6
    // to 22 of the 28 rows are shaded alike.
    QLinearGradient shade(0, 4, 0, 24);
    shade.setColorAt(0, fill.lighter(140));
    shade.setColorAt(1, fill.darker(130));
    painter.setPen(QPen(QColor(20, 20, 20), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(shade);
    painter.drawPath(shape);
}

// The tip lies halfway between top and bottom: 6.5 and 21.5 put it at 14, the middle of a 28-pixel
// image.
QPainterPath Triangle(double left, double top, double right, double bottom) {
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(right, (top + bottom) / 2);
    path.lineTo(left, bottom);
    path.closeSubpath();
    return path;
}

QPainterPath Bar(double left, double top, double width, double height) {
    QPainterPath path;
    path.addRoundedRect(left, top, width, height, 1.5, 1.5);
    return path;
}

} // namespace

std::vector<QImage> DrawTransportGlyphs() {
    const QColor play(46, 160, 67);
    const QColor hold(70, 80, 96);
    const QColor halt(196, 48, 40);
    std::vector<QImage> glyphs;

    // The inner scope ends the painter before the image is copied into the list; the other glyphs
    // do the same.
    QImage start = Blank(28, 28);
    {
        QPainter painter(&start);
        DrawGlyphShape(painter, Triangle(8.5, 6.5, 22.5, 21.5), play);
    }
    glyphs.push_back(start);

    QImage pause = Blank(28, 28);
    {
        QPainter painter(&pause);
        // The bars cover 7.5 to 12.5 and 15.5 to 20.5, which is symmetric about 14 with a gap of
        // 3.
        QPainterPath bars = Bar(7.5, 6.5, 5, 15);
        bars.addPath(Bar(15.5, 6.5, 5, 15));
        DrawGlyphShape(painter, bars, hold);
    }
    glyphs.push_back(pause);

    QImage stop = Blank(28, 28);
    {
        QPainter painter(&stop);
        QPainterPath square;
        square.addRoundedRect(7.5, 7.5, 13, 13, 2, 2);
        DrawGlyphShape(painter, square, halt);
    }
    glyphs.push_back(stop);

    QImage resume = Blank(28, 28);
    {
        QPainter painter(&resume);
        // Bar and triangle form one path, so the rim, outline and shade are applied to both in the
        // same two strokes.
        QPainterPath shape = Bar(5.5, 6.5, 4, 15);
        shape.addPath(Triangle(12.5, 6.5, 24.5, 21.5));
        DrawGlyphShape(painter, shape, play);
    }
    glyphs.push_back(resume);
    return glyphs;
}

std::vector<QImage> DrawFramePictures() {
    // Light on the top and left and dark on the bottom and right make the framed widget look
    // raised. The colours are translucent, so the face beneath shows through.
    const QColor light(255, 255, 255, 200);
    const QColor dark(60, 60, 60, 220);
    const QColor mid(140, 140, 140, 200);
    std::vector<QImage> pieces;
    const auto piece = [&](auto draw) {
        QImage image = Blank(4, 4);
        QPainter painter(&image);
        draw(painter);
        pieces.push_back(image);
    };
    // Top-left: a light corner.
    piece([&](QPainter& p) {
        // Pixel (0, 0) stays transparent, which rounds the corner; the point at (1, 1) fills the
        // inside of the bend.
        p.setPen(light);
        p.drawLine(1, 0, 3, 0);
        p.drawLine(0, 1, 0, 3);
        p.drawPoint(1, 1);
    });
    piece([&](QPainter& p) { // top
        p.setPen(light);
        p.drawLine(0, 0, 3, 0);
    });
    piece([&](QPainter& p) { // top-right
        p.setPen(light);
        p.drawLine(0, 0, 2, 0);
        // The mid tone softens the change from the light edge to the dark one; the bottom-left
        // corner does likewise.
        p.setPen(mid);
        p.drawPoint(3, 1);
        p.setPen(dark);
        p.drawLine(3, 2, 3, 3);
    });
    piece([&](QPainter& p) { // right
        // The line lies in column 3, the outermost one on this side, and runs the full height so
        // that tiled copies join without gaps.
        p.setPen(dark);
        p.drawLine(3, 0, 3, 3);
    });
    piece([&](QPainter& p) { // bottom-right
        p.setPen(dark);
        p.drawLine(3, 0, 3, 2);
        p.drawLine(0, 3, 2, 3);
        p.drawPoint(2, 2);
    });
    piece([&](QPainter& p) { // bottom
        p.setPen(dark);
        p.drawLine(0, 3, 3, 3);
    });
    piece([&](QPainter& p) { // bottom-left
        p.setPen(light);
        p.drawLine(0, 0, 0, 1);
        p.setPen(mid);
        p.drawPoint(1, 3);
        p.setPen(dark);
        p.drawLine(2, 3, 3, 3);
    });
    piece([&](QPainter& p) { // left
        p.setPen(light);
        p.drawLine(0, 0, 0, 3);
    });
    return pieces;
}

QImage DrawWindowIcon() {
    QImage icon = Blank(250, 250);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);

    // A rounded badge in the window's own greens.
    QLinearGradient body(0, 10, 0, 240);
    body.setColorAt(0, QColor(0xBE, 0xCC, 0xB6));
    body.setColorAt(1, QColor(0x4A, 0x58, 0x44));
    painter.setPen(QPen(QColor(40, 48, 36), 6));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(12, 12, 226, 226), 44, 44);

    // Radio waves leaving a mast.
    painter.setBrush(Qt::NoBrush);
    const QPointF mast(125, 120);
    for (int ring = 0; ring < 3; ++ring) {
        // Radii are 34, 60 and 86, and the alpha below falls from 230 to 190 to 150, so the waves
        // fade outwards. The largest arc reaches up to y = 34, still inside the badge.
        const double radius = 34 + ring * 26;
        const QRectF arc(mast.x() - radius, mast.y() - radius, 2 * radius, 2 * radius);
        painter.setPen(
            QPen(QColor(255, 248, 235, 230 - ring * 40), 10, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // runs from 30 to 150 degrees and is therefore centred on the top.
        painter.drawArc(arc, 30 * 16, 120 * 16);
    }
    QRadialGradient glow(mast, 22);
    glow.setColorAt(0, QColor(0xFF, 0xF8, 0xEB));
    glow.setColorAt(1, QColor(0xF0, 0xBB, 0x60));
    painter.setPen(QPen(QColor(40, 48, 36), 4));
    painter.setBrush(glow);
    painter.drawEllipse(mast, 18, 18);
    QPainterPath stand;
    stand.moveTo(mast.x(), mast.y() + 18);
    stand.lineTo(mast.x() - 42, 212);
    // Each leg is a subpath of its own. The glow brush is still set when the path is drawn, and a
    // single path from foot to mast to foot would have its triangle filled.
    stand.moveTo(mast.x(), mast.y() + 18);
    stand.lineTo(mast.x() + 42, 212);
    painter.setPen(QPen(QColor(255, 248, 235), 12, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(stand);
    return icon;
}
