#pragma once
// The window's pictures, drawn by the program itself: the window icon, the four glyphs of
// the transport buttons and the eight pictures of the frame template.

#include <QImage>
#include <vector>

// 250 x 250, with a mask.
QImage DrawWindowIcon();
// 28 x 28 each, with masks: 0 start, 1 pause, 2 stop, 3 resume.
std::vector<QImage> DrawTransportGlyphs();
// 4 x 4 each: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
std::vector<QImage> DrawFramePictures();
