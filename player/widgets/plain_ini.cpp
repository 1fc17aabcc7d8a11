/*
 * Parses INI text in one pass over the whole byte array. NextLine cuts out a logical line, and
 * ReadPlainIni treats it as a group header or as a key and value. Values go through Unescape,
 * which resolves quotes, escapes and commas, and then through PlainText, which turns typed values
 * away. Positions are byte offsets into the full data, and text is decoded from UTF-8 only after
 * the cuts are made.
 */
#include "widgets/plain_ini.h"

#include <QStringDecoder>
#include <optional>

namespace {

// One logical line of the file: where it starts, its length and its first '=' outside
// quotes (-1 for none). A backslash before a line break continues the line; a ';' outside
// quotes starts a comment.
struct IniLine {
    qsizetype start = 0;
    qsizetype length = 0;
    // Like start, an offset into the whole data, not into the line.
    qsizetype equals = -1;
};

bool IsSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// Finds the next line from position and moves position to its end. Blank and comment lines are
// passed over, so a length of zero, and with it false, means that the data is used up.
bool NextLine(QByteArrayView data, qsizetype& position, IniLine& line) {
    const qsizetype size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    line.start = position;
    while (line.start < size && IsSpace(data[line.start])) {
        ++line.start;
    }
    qsizetype i = line.start;
    while (i < size) {
        const char ch = data[i++];
        if (ch == '=') {
            if (!inQuotes && line.equals == -1) {
                line.equals = i - 1;
            }
        } else if (ch == '\n' || ch == '\r') {
            // Inside quotes a line break is part of the value, so an unclosed quote runs on to the
            // end of the data.
            if (!inQuotes) {
                // The break is left unread; the next call skips it as leading space.
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                // The escaped character is stepped over unseen, so \" doesn't toggle the quotes
                // and an escaped line break doesn't end the line. A CR and LF pair counts as one
                // break.
                const char escaped = data[i++];
                if (i < size && ((escaped == '\n' && data[i] == '\r') ||
                                 (escaped == '\r' && data[i] == '\n'))) {
                    ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else if (ch == ';') {
            if (i == line.start + 1) {
                // A comment line: skip it and what follows it up to the next line.
                while (i < size && data[i] != '\n' && data[i] != '\r') {
                    ++i;
                }
                while (i < size && IsSpace(data[i])) {
                    ++i;
                }
                // The line starts afresh after the comment and the same loop goes on, so several
                // comment lines in a row are handled too.
                line.start = i;
            } else if (!inQuotes) {
                // The ';' is left for the next call, which finds it at the start of its line and
                // skips the comment. "a=1;note" thus gives the line "a=1" first.
                --i;
                break;
            }
        }
    }
    line.length = i - line.start;
    position = i;
    return line.length > 0;
}

int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

// Cuts spaces and tabs from the end, but never below limit: what lies before it came from an
// escape and was meant. For "a\t " the limit is 2 after the tab, so only the last space goes.
void ChopTrailingSpaces(QString& text, qsizetype limit) {
    qsizetype end = text.size();
    while (end > limit && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    text.truncate(end);
}

// The text of a value after its quotes and escapes, split at the commas outside quotes.
// Returns true for a list.
bool Unescape(QByteArrayView raw, QString& single, QStringList& list) {
    bool isList = false;
    bool inQuotes = false;
    // Once an entry has had a quote, its trailing spaces are kept; those after the closing quote
    // are skipped as they are read.
    bool quoted = false;
    qsizetype i = 0;
    const qsizetype size = raw.size();
    const auto skipSpaces = [&] {
        while (i < size && (raw[i] == ' ' || raw[i] == '\t')) {
            ++i;
        }
    };
    skipSpaces();
    qsizetype chopLimit = 0;
    while (i < size) {
        const char ch = raw[i];
        if (ch == '\\') {
            ++i;
            if (i >= size) {
                break;
            }
            const char code = raw[i++];
            static const char kCodes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                             {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                             {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool simple = false;
            for (const auto& pair : kCodes) {
                if (code == pair[0]) {
                    single += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (simple) {
                chopLimit = single.size();
                continue;
            }
            if (code == 'x' && i < size && HexValue(raw[i]) >= 0) {
                // Takes as many hex digits as follow and keeps the low 16 bits: \x41 gives 0x41,
                // 'A', while \x12345 gives 0x2345.
                char16_t value = 0;
                while (i < size && HexValue(raw[i]) >= 0) {
                    value = static_cast<char16_t>((value << 4) + HexValue(raw[i++]));
                }
                single += QChar(value);
            } else if (code >= '0' && code <= '7') {
                // Octal works the same way: \101 goes 1, 8, 65, which is 'A'.
                char16_t value = static_cast<char16_t>(code - '0');
                while (i < size && raw[i] >= '0' && raw[i] <= '7') {
                    value = static_cast<char16_t>((value << 3) + (raw[i++] - '0'));
                }
                // An escaped line break adds no text; this skips the second half of a CR and LF
                // pair. An unknown escape also adds nothing.
                single += QChar(value);
            } else if ((code == '\n' || code == '\r') && i < size &&
                       (raw[i] == '\n' || raw[i] == '\r') && raw[i] != code) {
                ++i;
            }
            chopLimit = single.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
            }
        } else if (ch == ',' && !inQuotes) {
            // Each comma closes an entry and resets its state: "a , b" gives "a" and "b".
            if (!quoted) {
                ChopTrailingSpaces(single, chopLimit);
            }
            isList = true;
            list.append(single);
            single.clear();
            chopLimit = 0;
            quoted = false;
            ++i;
            skipSpaces();
        } else {
            // Plain text is taken as one run so that UTF-8 sequences are decoded whole. The bytes
            // that end a run are ASCII and can't occur inside a longer sequence.
            qsizetype end = i + 1;
            while (end < size && raw[end] != '\\' && raw[end] != '"' &&
                   (raw[end] != ',' || inQuotes)) {
                ++end;
            }
            QStringDecoder utf8(QStringDecoder::Utf8);
            single += utf8(raw.sliced(i, end - i));
            i = end;
        }
    }
    if (!quoted) {
        ChopTrailingSpaces(single, chopLimit);
    }
    // The entry after the last comma has no comma to close it, so "a," gives "a" and an empty
    // entry.
    if (isList) {
        list.append(single);
    }
    return isList;
}

// A plain text as Qt writes it: a leading '@' doubled. Anything else that begins with one
// '@' and ends with ')' is a typed value, which is refused.
std::optional<QString> PlainText(const QString& text) {
    // This test comes first, so that "@@x)" becomes "@x)" and isn't taken for a typed value.
    if (text.startsWith(QLatin1String("@@"))) {
        return text.mid(1);
    }
    if (text.startsWith(u'@') && text.endsWith(u')')) {
        return std::nullopt;
    }
    return text;
}

// One refused entry refuses the whole list, as dropping it would shift the entries after it.
std::optional<QVariant> PlainValue(QByteArrayView raw) {
    QString single;
    QStringList list;
    if (!Unescape(raw, single, list)) {
        const std::optional<QString> text = PlainText(single);
        return text ? std::optional<QVariant>(*text) : std::nullopt;
    }
    QStringList plain;
    for (const QString& entry : list) {
        const std::optional<QString> text = PlainText(entry);
        if (!text) {
            return std::nullopt;
        }
        plain << *text;
    }
    return QVariant(plain);
}

} // namespace

bool ReadPlainIni(QIODevice& device, QSettings::SettingsMap& map) {
    QByteArray data = device.readAll();
    // A UTF-8 byte order mark would otherwise stick to the first line and hide its '['.
    if (data.startsWith("\xef\xbb\xbf")) {
        data.remove(0, 3);
    }
    const QByteArrayView text(data);
    QString group;
    qsizetype position = 0;
    IniLine line;
    while (NextLine(text, position, line)) {
        const QByteArrayView content = text.sliced(line.start, line.length);
        if (content.startsWith('[')) {
            const qsizetype close = content.indexOf(']');
            if (close == -1) {
                return false;
            }
            const QString name = QString::fromUtf8(content.sliced(1, close - 1)).trimmed();
            // QSettings keeps keys without a group under "General", so that header gives no
            // prefix. Under [Window] the key x becomes "Window/x".
            group = name.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0 ? QString()
                                                                                     : name + u'/';
            continue;
        }
        if (line.equals == -1) {
            continue;
        }
        const QString key =
            QString::fromUtf8(text.sliced(line.start, line.equals - line.start)).trimmed();
        // For "a=1" starting at 10, equals is 11 and the value starts at 12 with length 10 + 3 -
        // 11 - 1 = 1.
        const std::optional<QVariant> value =
            PlainValue(text.sliced(line.equals + 1, line.start + line.length - line.equals - 1));
        if (!key.isEmpty() && value) {
            // A key that appears again replaces its earlier value.
            map.insert(group + key, *value);
        }
    }
    return true;
}
