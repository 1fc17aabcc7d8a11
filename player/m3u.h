#pragma once
// M3U playlists for the playlist grid, both ways. Export writes a small extended-M3U of the
// program's own; import reads any text file and takes every line that begins with "http://"
// or "https://" as a station, named by the descriptive line before it. Runs on the GUI
// thread; errors are thrown as std::runtime_error whose what() names the file and the
// system's reason, for the window to show.
//
// Import bounds, so that any file a user picks ends promptly and in bounded memory:
//   - a file larger than kM3uMaxFileBytes is refused before the grid is touched;
//   - a line is kept up to kM3uMaxLineBytes; a longer one (a binary file without LF is one
//     huge line) is read to its end but otherwise ignored, as no URL or name is that long;
//   - at most kM3uMaxRows stations are read; a file with more ends with an error after
//     that many rows, which stay.
// Bytes are the file's 8-bit text, converted with QString::fromLocal8Bit when stored:
// NUL bytes and invalid UTF-8 never stop the import.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

inline constexpr std::size_t kM3uMaxFileBytes = 16u << 20;
inline constexpr std::size_t kM3uMaxLineBytes = 64u << 10;
inline constexpr std::size_t kM3uMaxRows = 100000;

// One row of the playlist grid: its three cells.
struct PlaylistRow {
    QString name, genre, url;
};

// A cell's text with a blank in place of each line break (CR or LF): what the grid keeps
// and the export writes, so that a cell never splits into lines of the file.
QString WithoutLineBreaks(QString text);

// The exported file's bytes: "#EXTM3U", "#PLAYLIST: LORVANE", then per row
// "#EXTINF:, " + name + " ; " + genre and the URL, each line in the locale's encoding and
// ended by LF (the last one too). Cells are written as they are, but for their line breaks.
QByteArray M3uExportBytes(const std::vector<PlaylistRow>& rows);

// Creates or replaces the file and writes those lines one by one. Throws std::runtime_error
// ("Cannot create NAME: reason", "Cannot write NAME: reason"); a failed write leaves the lines
// written before it.
void m3uexport(const QString& fileName, const std::vector<PlaylistRow>& rows);

// Replaces the grid's rows with the file's stations: opens the file, then calls clearRows
// once and addRow for every URL line, in file order. Throws std::runtime_error: before
// clearRows when the file cannot be opened, is not a regular file or is too large (the
// grid stays as it was); after it when a read fails or the row limit is passed (the rows
// added so far stay).
void m3uLoad(const QString& fileName, const std::function<void()>& clearRows,
             const std::function<void(const PlaylistRow&)>& addRow);
