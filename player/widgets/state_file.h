#pragma once
// The state file: named values of the window's widgets, read once the window has been
// created and written when it closes. Each linked owner keeps its values under its own
// name; a value that is missing or does not read as its kind leaves the owner as it is.
// Values are read as plain text: a typed value in the file counts as missing.

#include <QSettings>
#include <QString>
#include <functional>
#include <vector>

class StateFile {
public:
    explicit StateFile(const QString& filename) : filename_(filename) {}

    const QString& filename() const { return filename_; }
    void setFilename(const QString& filename) { filename_ = filename; }

    // Called with the settings inside the owner's group.
    using Writer = std::function<void(QSettings&)>;
    using Reader = std::function<void(const QSettings&)>;
    void link(const QString& owner, Writer writer, Reader reader);

    // A missing or unreadable file restores nothing.
    void read() const;
    // A file that cannot be written is left as it is; false then.
    bool write() const;

private:
    struct Link {
        QString owner;
        Writer writer;
        Reader reader;
    };
    QString filename_;
    std::vector<Link> links_;
};

// Readers of one value each: they change the target only for a value of the right kind.
bool ReadStateInt(const QSettings& settings, const QString& key, int* target);
bool ReadStateDouble(const QSettings& settings, const QString& key, double* target);
bool ReadStateBool(const QSettings& settings, const QString& key, bool* target);
bool ReadStateString(const QSettings& settings, const QString& key, QString* target);
bool ReadStateStringList(const QSettings& settings, const QString& key, QStringList* target);
