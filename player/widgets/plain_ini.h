#pragma once
// Reads a state file as plain text: the same lines, groups, quotes, escapes and lists as
// Qt's INI format, but a value that Qt would turn into a typed one ("@Variant(...)",
// "@ByteArray(...)", ...) is refused instead of decoded. Decoding such a value trusts the
// sizes inside it, and a damaged file can then make the reader reserve billions of entries.

#include <QIODevice>
#include <QSettings>

// A QSettings read function: every value is a QString or a QStringList. A refused value
// is left out, as if its key were missing; an unreadable group header refuses the file.
bool ReadPlainIni(QIODevice& device, QSettings::SettingsMap& map);
