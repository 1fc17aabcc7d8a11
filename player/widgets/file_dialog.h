#pragma once
// The file dialog component: its settings are prepared by the handler that runs it; the
// last folder chosen is remembered and kept in the state file.

#include <QColor>
#include <QIcon>
#include <QString>
#include <optional>

class QWidget;

class FileDialogX {
public:
    enum class Kind { Open, Save };

    Kind kind = Kind::Open;
    QString caption;
    // Name filter masks, as the dialog shows them (for example "*.m3u").
    QString filter;
    QString baseFolder;
    QString startFolder;
    QString presetFileName;
    QIcon windowIcon;
    int fontHeight = 12;
    QColor fontColor{Qt::black};
    bool saveLastFolder = true;
    // Whether saving over an existing file asks first.
    bool confirmOverwrite = false;
    QString lastFolder;

    // Runs the dialog modally over parent; the chosen file, or nothing when cancelled.
    std::optional<QString> execute(QWidget* parent);
};
