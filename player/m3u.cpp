#include "m3u.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr qint64 kReadChunkBytes = 64 << 10;

std::string Local8Bit(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

[[noreturn]] void Fail(const char* what, const QString& fileName, const QString& reason) {
    throw std::runtime_error(std::string(what) + " " + Local8Bit(fileName) + ": " +
                             Local8Bit(reason));
}

[[noreturn]] void FailTooLarge(const QString& fileName) {
    throw std::runtime_error(Local8Bit(fileName) + " is too large for a playlist");
}

// Every line of the exported file, each with its LF.
std::vector<QByteArray> ExportLines(const std::vector<PlaylistRow>& rows) {
    std::vector<QByteArray> lines;
    lines.reserve(2 + 2 * rows.size());
    lines.push_back(QByteArrayLiteral("#EXTM3U\n"));
    lines.push_back(QByteArrayLiteral("#PLAYLIST: LORVANE\n"));
    for (const PlaylistRow& row : rows) {
        lines.push_back((QStringLiteral("#EXTINF:, ") + WithoutLineBreaks(row.name) +
                         QStringLiteral(" ; ") + WithoutLineBreaks(row.genre))
                            .toLocal8Bit() +
                        '\n');
        lines.push_back(WithoutLineBreaks(row.url).toLocal8Bit() + '\n');
    }
    return lines;
}

bool IsBlankOrControlByte(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Without leading and trailing blanks and control bytes (QByteArray::trimmed keeps NUL
// and the other controls).
QByteArray TrimmedBytes(const QByteArray& bytes) {
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && IsBlankOrControlByte(bytes.at(begin))) {
        ++begin;
    }
    while (end > begin && IsBlankOrControlByte(bytes.at(end - 1))) {
        --end;
    }
    return bytes.mid(begin, end - begin);
}

// Every occurrence of the ASCII text `what`, in any letter case, replaced by an apostrophe.
QByteArray ApostropheFor(const QByteArray& bytes, const char* what) {
    const std::size_t length = std::strlen(what);
    QByteArray result;
    result.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const auto left = static_cast<std::size_t>(bytes.size() - i);
        if (left >= length && qstrnicmp(bytes.constData() + i, what, length) == 0) {
            result.append('\'');
            i += static_cast<qsizetype>(length);
        } else {
            result.append(bytes.at(i));
            ++i;
        }
    }
    return result;
}

QString StoredText(const QByteArray& bytes) {
    return QString::fromLocal8Bit(TrimmedBytes(bytes));
}

// Splits a byte stream into lines without their LF, keeping at most kM3uMaxLineBytes of a
// line: a longer one is dropped whole, so that memory stays bounded however the file looks.
class LineSplitter {
public:
    template <typename OnLine> void Feed(const char* data, std::size_t size, OnLine&& onLine) {
        while (size > 0) {
            const auto* lineFeed = static_cast<const char*>(std::memchr(data, '\n', size));
            const std::size_t partSize =
                lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - data) : size;
            Append(data, partSize);
            if (lineFeed == nullptr) {
                return;
            }
            EndLine(onLine);
            data += partSize + 1;
            size -= partSize + 1;
        }
    }

    // The last line, when the file does not end with an LF.
    template <typename OnLine> void Finish(OnLine&& onLine) {
        if (!line_.isEmpty() || overlong_) {
            EndLine(onLine);
        }
    }

private:
    void Append(const char* data, std::size_t size) {
        if (overlong_) {
            return;
        }
        if (static_cast<std::size_t>(line_.size()) + size > kM3uMaxLineBytes) {
            overlong_ = true;
            line_.clear();
            line_.squeeze();
            return;
        }
        line_.append(data, static_cast<qsizetype>(size));
    }

    template <typename OnLine> void EndLine(OnLine&& onLine) {
        if (!overlong_) {
            onLine(line_);
        }
        line_.clear();
        overlong_ = false;
    }

    QByteArray line_;
    bool overlong_ = false;
};

// The import's reading of one line after another: a description line sets the name and
// genre of the next entry, a URL line adds the row and starts the next entry afresh.
class EntryReader {
public:
    EntryReader(const QString& fileName, const std::function<void(const PlaylistRow&)>& addRow)
        : fileName_(fileName), addRow_(addRow) {}

    void TakeLine(const QByteArray& line) {
        // The tests are made on the line as read: "  http://" or "HTTP://" is no URL line.
        if (line.startsWith("https://") || line.startsWith("http://")) {
            TakeUrlLine(line);
        } else if (const qsizetype commaAt = line.indexOf(','); commaAt >= 0) {
            TakeDescription(line.mid(commaAt + 1));
        }
    }

private:
    void TakeUrlLine(const QByteArray& line) {
        if (rowCount_ == kM3uMaxRows) {
            throw std::runtime_error(Local8Bit(fileName_) + " holds more than " +
                                     std::to_string(kM3uMaxRows) + " stations; the first " +
                                     std::to_string(kM3uMaxRows) + " were read");
        }
        // Trimmed first: a CR or blanks are no name.
        if (TrimmedBytes(name_).isEmpty()) {
            name_ = line.mid(line.indexOf("//") + 2, 10);
        }
        addRow_({StoredText(name_),
                 genre_.isEmpty() ? QStringLiteral("unknown") : QString::fromLocal8Bit(genre_),
                 StoredText(line)});
        ++rowCount_;
        name_.clear();
        genre_.clear();
    }

    void TakeDescription(QByteArray name) {
        // What follows a "[" (a bit rate, say) is dropped with the byte before it, and
        // before the genre is split off: a genre after a bracket is lost.
        if (const qsizetype bracketAt = name.indexOf('['); bracketAt >= 0) {
            name = TrimmedBytes(name.left(bracketAt > 0 ? bracketAt - 1 : 0));
        }
        // The entities hold a ";" themselves, so they go before the split.
        name = ApostropheFor(ApostropheFor(name, "&#039;"), "&apos;");
        if (const qsizetype semicolonAt = name.indexOf(';'); semicolonAt >= 0) {
            genre_ = TrimmedBytes(name.mid(semicolonAt + 1));
            name = TrimmedBytes(name.left(semicolonAt));
        }
        name_ = name;
    }

    const QString& fileName_;
    const std::function<void(const PlaylistRow&)>& addRow_;
    QByteArray name_;
    QByteArray genre_; // trimmed when set
    std::size_t rowCount_ = 0;
};

} // namespace

QString WithoutLineBreaks(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

QByteArray M3uExportBytes(const std::vector<PlaylistRow>& rows) {
    QByteArray bytes;
    for (const QByteArray& line : ExportLines(rows)) {
        bytes += line;
    }
    return bytes;
}

void m3uexport(const QString& fileName, const std::vector<PlaylistRow>& rows) {
    // Unbuffered: each line goes to the file with its own write, so a failure leaves the
    // lines before it.
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Fail("Cannot create", fileName, file.errorString());
    }
    for (const QByteArray& line : ExportLines(rows)) {
        // A short write is followed by another, which reports the system's reason (QFile
        // keeps none for the short one).
        for (qsizetype done = 0; done < line.size();) {
            const qint64 written = file.write(line.constData() + done, line.size() - done);
            if (written <= 0) {
                Fail("Cannot write", fileName, file.errorString());
            }
            done += static_cast<qsizetype>(written);
        }
    }
}

void m3uLoad(const QString& fileName, const std::function<void()>& clearRows,
             const std::function<void(const PlaylistRow&)>& addRow) {
    // Checked before opening: opening a FIFO would block until a writer comes, and a device
    // such as /dev/zero never ends.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        Fail("Cannot open", fileName,
             info.isDir() ? QString::fromLocal8Bit(std::strerror(EISDIR))
                          : QStringLiteral("Not a regular file"));
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        Fail("Cannot open", fileName, file.errorString());
    }
    if (file.size() > static_cast<qint64>(kM3uMaxFileBytes)) {
        FailTooLarge(fileName);
    }
    clearRows();

    EntryReader entries(fileName, addRow);
    const auto takeLine = [&entries](const QByteArray& line) { entries.TakeLine(line); };
    LineSplitter lines;
    QByteArray chunk(kReadChunkBytes, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = file.read(chunk.data(), kReadChunkBytes);
        if (got < 0) {
            Fail("Cannot read", fileName, file.errorString());
        }
        if (got == 0) {
            break;
        }
        // A file that grows while it is read is held to the same bound.
        total += got;
        if (total > static_cast<qint64>(kM3uMaxFileBytes)) {
            FailTooLarge(fileName);
        }
        lines.Feed(chunk.constData(), static_cast<std::size_t>(got), takeLine);
    }
    lines.Finish(takeLine);
}
