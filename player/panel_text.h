#pragma once
// The text rules of the station info panel: what the window takes from a stream's ICY
// metadata text and how it joins that with the station's response headers into the
// panel's two lines. Pure functions on 16-bit text: every length and cut counts UTF-16
// code units, so the window converts the 8-bit ICY text (QString::fromLocal8Bit) first.

#include <QString>

// Removes leading and trailing characters up to U+0020: blanks and control characters
// (a CR, a tab, a NUL).
QString TrimBlanksAndControls(const QString& text);

// The value of the first "StreamTitle=" (case-sensitive): everything after the key up to,
// not including, the first ";" after it, quotes included. Empty when the key is absent or
// no ";" follows it.
QString IcyTitle(const QString& icyText);

// The address of the first "StreamUrl=" (case-sensitive): the text after the key up to
// the first ";" after it, less its first character (the opening quote), cut before its
// first single quote. Empty when the key is absent, no ";" follows it or no quote closes
// the value before that ";". Not trimmed.
QString IcyPictureUrl(const QString& icyText);

// What the panel shows, as the window has gathered it for one rebuild.
struct PanelFields {
    bool mp3 = false; // the stream is MP3: only then is a long title split over two lines
    QString title;    // from IcyTitle; empty for other formats
    QString description, genre, name, stationAddress; // the icy-* headers as the reader keeps them
    QString streamUrl;                                // the URL being played
    QString indent; // ten blanks while a station picture is shown at the panel's left end
};

// The panel's text: indent + first line + LF + indent + title, where the first line is the
// station's name and genre, else its web address, else the stream URL after its "//", and
// the title falls back to the description. A title longer than 50 (MP3 only) is split in
// the middle over two lines, so the text then has three.
QString ComposePanelText(const PanelFields& fields);
