/*
 * Turns the prepared settings into a fresh QFileDialog for each run, blocks until it closes and
 * returns the chosen path. The settings persist between runs, so a caller must reset whatever
 * should not carry over.
 */
#include "widgets/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

std::optional<QString> FileDialogX::execute(QWidget* parent) {
    QFileDialog dialog(parent, caption);
    dialog.setObjectName(QStringLiteral("tfiledialog1"));
    // The toolkit's own dialog, the same on every desktop, with its side panel.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The option is a negative, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setAcceptMode(kind == Kind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(kind == Kind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!filter.isEmpty()) {
        dialog.setNameFilter(filter);
    }
    if (!windowIcon.isNull()) {
        dialog.setWindowIcon(windowIcon);
    }
    QFont font = dialog.font();
    font.setPixelSize(fontHeight);
    dialog.setFont(font);
    QPalette colours = dialog.palette();
    colours.setColor(QPalette::WindowText, fontColor);
    colours.setColor(QPalette::Text, fontColor);
    dialog.setPalette(colours);
    // startFolder wins over baseFolder; with both empty, the dialog picks its own folder.
    const QString folder = !startFolder.isEmpty() ? startFolder : baseFolder;
    if (!folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
    if (!presetFileName.isEmpty()) {
        dialog.selectFile(presetFileName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    // A cancelled run returns earlier and keeps the former lastFolder. Nothing here reads it back,
    // so a caller that wants to reopen there must copy it to startFolder.
    if (saveLastFolder) {
        lastFolder = QFileInfo(chosen).absolutePath();
    }
    return QDir::toNativeSeparators(chosen);
}
