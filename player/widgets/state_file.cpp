/*
 * Saves and loads settings for a list of linked owners, each with its own group in one INI file.
 * Both directions walk the links in the order they were added and call the owner's function inside
 * its group. Writing uses Qt's INI format, while reading goes through ReadPlainIni. The ReadState
 * helpers return false and leave the target as it was when a key is absent or its text doesn't
 * fit.
 */
#include "widgets/state_file.h"

#include <QFileInfo>
#include <cmath>

#include "widgets/plain_ini.h"

namespace {

// Qt's own INI format for writing; reading takes every value as plain text.
QSettings::Format PlainIniFormat() {
    // Static, so the format is registered once and not on each read; Qt allows only a limited
    // number. Its write function always fails, as this format is for reading.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), ReadPlainIni,
                                  [](QIODevice&, const QSettings::SettingsMap&) { return false; });
    return format;
}

} // namespace

void StateFile::link(const QString& owner, Writer writer, Reader reader) {
    links_.push_back({owner, std::move(writer), std::move(reader)});
}

void StateFile::read() const {
    if (!QFileInfo(filename_).isFile()) {
        return;
    }
    QSettings settings(filename_, PlainIniFormat());
    // A file that ReadPlainIni refuses shows up here, before any reader has run, so the settings
    // aren't half loaded.
    if (settings.status() != QSettings::NoError) {
        return;
    }
    for (const Link& entry : links_) {
        settings.beginGroup(entry.owner);
        entry.reader(settings);
        settings.endGroup();
    }
}

bool StateFile::write() const {
    QSettings settings(filename_, QSettings::IniFormat);
    for (const Link& entry : links_) {
        settings.beginGroup(entry.owner);
        // An empty key removes everything in the current group, so keys the owner no longer writes
        // don't linger. Groups without a link are kept.
        settings.remove(QString());
        entry.writer(settings);
        settings.endGroup();
    }
    // Forces the write now; left to the destructor, it would happen after the status was read and
    // a failure would go unnoticed.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool ReadStateInt(const QSettings& settings, const QString& key, int* target) {
    if (!settings.contains(key)) {
        return false;
    }
    bool ok = false;
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    if (ok) {
        *target = value;
    }
    return ok;
}

bool ReadStateDouble(const QSettings& settings, const QString& key, double* target) {
    if (!settings.contains(key)) {
        return false;
    }
    bool ok = false;
    const double value = settings.value(key).toString().trimmed().toDouble(&ok);
    if (ok && std::isfinite(value)) {
        *target = value;
        return true;
    }
    return false;
}

bool ReadStateBool(const QSettings& settings, const QString& key, bool* target) {
    if (!settings.contains(key)) {
        return false;
    }
    const QString text = settings.value(key).toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        *target = true;
        return true;
    }
    if (text == QLatin1String("false") || text == QLatin1String("0")) {
        *target = false;
        return true;
    }
    return false;
}

bool ReadStateString(const QSettings& settings, const QString& key, QString* target) {
    if (!settings.contains(key)) {
        return false;
    }
    const QVariant value = settings.value(key);
    // Text with a comma outside quotes reads back as a list. It is refused, since toString on
    // several entries would give an empty string.
    if (value.typeId() == QMetaType::QStringList) {
        return false;
    }
    *target = value.toString();
    return true;
}

bool ReadStateStringList(const QSettings& settings, const QString& key, QStringList* target) {
    if (!settings.contains(key)) {
        return false;
    }
    const QVariant value = settings.value(key);
    // An empty value counts as an empty list and still returns true, unlike an absent key.
    if (value.typeId() == QMetaType::QStringList) {
        *target = value.toStringList();
    } else {
        // A one-entry list reads back as a plain string.
        const QString single = value.toString();
        *target = single.isEmpty() ? QStringList() : QStringList{single};
    }
    return true;
}
