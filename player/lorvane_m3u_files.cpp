// Importing and exporting the playlist grid as M3U files through the file dialog. A file
// error ends the handler with the rules' error, which guard() shows in the message box; an
// import that fails after it began keeps the rows read so far.

#include "lorvane.h"
#include "m3u.h"

namespace {
constexpr int kNameColumn = 0;
constexpr int kGenreColumn = 1;
constexpr int kUrlColumn = 2;
} // namespace

void tlorvanefo::prepareM3uDialog(FileDialogX::Kind kind, const QString& caption,
                                  const QString& presetFileName) {
    tfiledialog1.kind = kind;
    tfiledialog1.caption = caption;
    tfiledialog1.windowIcon = windowIcon();
    tfiledialog1.fontHeight = font().pixelSize();
    tfiledialog1.fontColor = Qt::black;
    tfiledialog1.filter = QStringLiteral("*.m3u");
    tfiledialog1.baseFolder = appDir + QStringLiteral("m3u");
    tfiledialog1.startFolder = tfiledialog1.baseFolder;
    tfiledialog1.presetFileName = presetFileName;
}

void tlorvanefo::onimporte() {
    prepareM3uDialog(FileDialogX::Kind::Open, QStringLiteral("Choose a .m3u file to import"), {});
    if (const std::optional<QString> chosen = tfiledialog1.execute(this)) {
        m3uLoad(*chosen);
    }
}

void tlorvanefo::onexport() {
    prepareM3uDialog(FileDialogX::Kind::Save, QStringLiteral("Choose a .m3u file name to export"),
                     appDir + QStringLiteral("m3u") + QStringLiteral("/mylist.m3u"));
    if (const std::optional<QString> chosen = tfiledialog1.execute(this)) {
        m3uexport(*chosen);
    }
}

void tlorvanefo::m3uLoad(const QString& fileName) {
    ::m3uLoad(
        fileName, [this] { griddisp->setRowCount(0); },
        [this](const PlaylistRow& entry) {
            const int row = griddisp->rowCount();
            griddisp->setRowCount(row + 1);
            griddisp->setCell(kNameColumn, row, entry.name);
            griddisp->setCell(kGenreColumn, row, entry.genre);
            griddisp->setCell(kUrlColumn, row, entry.url);
        });
}

void tlorvanefo::m3uexport(const QString& fileName) {
    std::vector<PlaylistRow> rows;
    rows.reserve(static_cast<std::size_t>(griddisp->rowCount()));
    for (int row = 0; row < griddisp->rowCount(); ++row) {
        rows.push_back({griddisp->cell(kNameColumn, row), griddisp->cell(kGenreColumn, row),
                        griddisp->cell(kUrlColumn, row)});
    }
    ::m3uexport(fileName, rows);
}
