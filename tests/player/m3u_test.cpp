// M3U export and import against real files in a temporary folder.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "m3u.h"

// Found by argument-dependent lookup, so beside PlaylistRow in the global namespace.
static bool operator==(const PlaylistRow& a, const PlaylistRow& b) {
    // Exact comparison of the three cells, so a blank that should have been trimmed or kept makes
    // the rows differ.
    return a.name == b.name && a.genre == b.genre && a.url == b.url;
}

// GoogleTest calls this to show a row in a failed expectation; the bars between the cells make
// stray blanks visible.
static void PrintTo(const PlaylistRow& row, std::ostream* out) {
    *out << "{" << row.name.toStdString() << " | " << row.genre.toStdString() << " | "
         << row.url.toStdString() << "}";
}

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// What m3uLoad did to a grid: how often it was cleared, and the rows added after that.
struct LoadedGrid {
    // Zero means the load failed before touching the grid, which is how the tests tell a refused
    // file from an empty one.
    int clears = 0;
    std::vector<PlaylistRow> rows;
    // Stays empty after a load without an exception, so tests compare it with "" for success.
    std::string error; // what() of the exception, if one came
};

// Runs m3uLoad with callbacks that record into a LoadedGrid. Rows delivered before an exception
// stay in the result next to its text, which the row limit test relies on. An exception that is
// not a std::runtime_error is not caught here and fails the test.
LoadedGrid Load(const QString& fileName) {
    LoadedGrid grid;
    try {
        m3uLoad(
            fileName, [&grid] { ++grid.clears; },
            [&grid](const PlaylistRow& row) {
                // Comparing with exactly 1 also catches a second clearing between two rows, not
                // just a missing first one.
                EXPECT_EQ(grid.clears, 1) << "a row came before the grid was cleared";
                grid.rows.push_back(row);
            });
    } catch (const std::runtime_error& error) {
        grid.error = error.what();
    }
    return grid;
}

class M3u : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths in a
    // folder that does not exist.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Builds the path without creating anything, so it also serves for files that must be missing.
    QString PathOf(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Returns the path for direct use in Load. The QFile closes when the function returns, so the
    // bytes are in the file before the import opens it. The checks are EXPECT because GoogleTest's
    // ASSERT macros need a function returning void.
    QString WriteFile(const char* name, const QByteArray& bytes) const {
        const QString path = PathOf(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static std::string Std(const QString& path) { return path.toStdString(); }

    // Each test gets its own fixture object and so its own folder, which is deleted with its
    // contents when the fixture is destroyed.
    QTemporaryDir dir_;
};

TEST(M3uExport, BytesOfTheExamples) {
    const PlaylistRow radioOne{Q("Radio One"), Q("Jazz"), Q("http://radio.example/live")};
    EXPECT_EQ(M3uExportBytes({radioOne}), QByteArray("#EXTM3U\n"
                                                     "#PLAYLIST: LORVANE\n"
                                                     "#EXTINF:, Radio One ; Jazz\n"
                                                     "http://radio.example/live\n"));
    // A line break inside a cell is written as a blank.
    EXPECT_EQ(M3uExportBytes({{Q("A\nB"), Q("C\r\nD"), Q("http://x.example/\n#EXTINF:,E")}}),
              QByteArray("#EXTM3U\n#PLAYLIST: LORVANE\n#EXTINF:, A B ; C  D\n"
                         "http://x.example/ #EXTINF:,E\n"));
    // An empty row still takes its two lines: the blank after the comma and the one before the
    // semicolon stand side by side, and the URL line is empty.
    EXPECT_EQ(M3uExportBytes({PlaylistRow{}}),
              QByteArray("#EXTM3U\n#PLAYLIST: LORVANE\n#EXTINF:,  ; \n\n"));
    // Cells as they are: blanks kept, text in the locale's encoding (UTF-8 here).
    EXPECT_EQ(M3uExportBytes({{Q(" Ľudová\t"), Q("Ča ; ja "), Q(" https://x.example/ ")}}),
              QByteArray("#EXTM3U\n#PLAYLIST: LORVANE\n"
                         "#EXTINF:,  \xc4\xbdudov\xc3\xa1\t ; \xc4\x8c"
                         "a ; ja \n"
                         " https://x.example/ \n"));
}

TEST(M3uExport, EveryLineEndsWithLf) {
    std::vector<PlaylistRow> rows;
    for (int n = 0; n <= 3; ++n) {
        // Exported before the push at the end of the loop, so n is the number of rows here: two
        // header lines plus two lines a row, from 2 line ends for no rows to 8 for three.
        const QByteArray bytes = M3uExportBytes(rows);
        EXPECT_EQ(bytes.count('\n'), 2 + 2 * n) << n << " rows";
        EXPECT_TRUE(bytes.endsWith('\n')) << n << " rows";
        EXPECT_FALSE(bytes.contains('\r')) << n << " rows";
        rows.push_back({Q("Name"), Q("Genre"), Q("http://radio.example/") + QString::number(n)});
    }
}

TEST_F(M3u, ExportReplacesTheFile) {
    // The old content is much longer than the export, so a file overwritten without being
    // truncated would keep a tail of x and fail the comparison.
    const QString path = WriteFile("list.m3u", QByteArray(4096, 'x'));
    const std::vector<PlaylistRow> rows = {{Q("A"), Q("B"), Q("http://a.example/")}};
    m3uexport(path, rows);
    EXPECT_EQ(ReadFile(path), M3uExportBytes(rows));
}

TEST_F(M3u, ImportCases) {
    const struct {
        const char* what;
        QByteArray file;
        // The expected rows in file order; an empty list means the import succeeds and leaves an
        // empty grid.
        std::vector<PlaylistRow> rows;
    } cases[] = {
        {"an exported entry",
         "#EXTM3U\n#PLAYLIST: LORVANE\n#EXTINF:, Radio One ; Jazz\n"
         "http://radio.example/live\n",
         {{Q("Radio One"), Q("Jazz"), Q("http://radio.example/live")}}},
        {"CRLF lines",
         "#EXTM3U\r\n#EXTINF:, Radio One ; Jazz\r\nhttps://radio.example/live\r\n",
         {{Q("Radio One"), Q("Jazz"), Q("https://radio.example/live")}}},
        {"a bracket ends the name",
         "#EXTINF:-1,Radio One [128 kbit/s]\nhttp://a.example/s\n",
         {{Q("Radio One"), Q("unknown"), Q("http://a.example/s")}}},
        {"a genre after a bracket is lost",
         "#EXTINF:-1,Radio One [128] ; Jazz\nhttp://a.example/s\n",
         {{Q("Radio One"), Q("unknown"), Q("http://a.example/s")}}},
        {"the byte before the bracket goes too",
         "#EXTINF:,Radio[x]\nhttp://a.example/s\n",
         {{Q("Radi"), Q("unknown"), Q("http://a.example/s")}}},
        {"a bracket as the second byte leaves no name",
         "#EXTINF:, [x] ; G\nhttp://a.example/s\n",
         {{Q("a.example/"), Q("unknown"), Q("http://a.example/s")}}},
        {"apostrophe entities in any case",
         "#EXTINF:,Rock &#039;n&#039; Roll &APOS;&Apos;&apos;\nhttp://a.example/\n",
         {{Q("Rock 'n' Roll '''"), Q("unknown"), Q("http://a.example/")}}},
        {"other entities stay and split at their ;",
         "#EXTINF:,Tom &amp; Jerry\nhttp://a/\n",
         {{Q("Tom &amp"), Q("Jerry"), Q("http://a/")}}},
        {"entities are no genre split",
         "#EXTINF:,Joe&apos;s Bar\nhttp://a.example/\n",
         {{Q("Joe's Bar"), Q("unknown"), Q("http://a.example/")}}},
        {"entities on both sides of the split",
         "#EXTINF:,Joe&ApoS;s ; Rock &#039;n&#039; Roll\nhttp://a.example/\n",
         {{Q("Joe's"), Q("Rock 'n' Roll"), Q("http://a.example/")}}},
        {"the first ; splits, both sides trimmed",
         "#EXTINF:,  Name \t;  Pop ; Rock  \nhttp://a/\n",
         {{Q("Name"), Q("Pop ; Rock"), Q("http://a/")}}},
        {"the later name wins, a genre survives without ;",
         "#EXTINF:,First ; Pop\n#EXTINF:,Second\nhttp://a.example/\n",
         {{Q("Second"), Q("Pop"), Q("http://a.example/")}}},
        {"the later ; replaces the genre, also by an empty one",
         "#EXTINF:,First ; Pop\n#EXTINF:,Second ; \nhttp://a.example/\n",
         {{Q("Second"), Q("unknown"), Q("http://a.example/")}}},
        {"capital schemes and leading blanks are no URL lines; the name waits",
         "#EXTINF:,Kept ; G\nHTTP://x.example/\n  http://y.example/\nHttps://z.example/\n"
         "http://w.example/s\n",
         {{Q("Kept"), Q("G"), Q("http://w.example/s")}}},
        {"a capital URL with a comma is a description line",
         "#EXTINF:,Lost\nHTTP://x.example/a,Found\nhttp://w.example/\n",
         {{Q("Found"), Q("unknown"), Q("http://w.example/")}}},
        {"no description: 10 bytes after //, and the next entry starts afresh",
         "#EXTINF:,A ; G\nhttp://one.example/\nhttp://two.example/x\nhttp://ab\r\n",
         {{Q("A"), Q("G"), Q("http://one.example/")},
          {Q("two.exampl"), Q("unknown"), Q("http://two.example/x")},
          {Q("ab"), Q("unknown"), Q("http://ab")}}},
        {"10 bytes are bytes, not characters",
         "http://\xc4\xba\xc4\xba\xc4\xba\xc4\xba\xc4\xba\xc4\xba\n",
         {{Q("ĺĺĺĺĺ"), Q("unknown"), Q("http://ĺĺĺĺĺĺ")}}},
        {"nothing after the comma",
         "#EXTINF:-1,\nhttp://radio.example/\n",
         {{Q("radio.exam"), Q("unknown"), Q("http://radio.example/")}}},
        {"a name of blanks is empty",
         "#EXTINF:, \nhttp://radio.example/\n",
         {{Q("radio.exam"), Q("unknown"), Q("http://radio.example/")}}},
        {"CRLF lines with nothing after the comma",
         "#EXTINF:-1,\r\nhttp://radio.example/\r\n",
         {{Q("radio.exam"), Q("unknown"), Q("http://radio.example/")}}},
        {"an export of cells with line breaks",
         M3uExportBytes({{Q("Two\nLines"), Q("Jazz\r\nFolk"), Q("http://a.example/\r")},
                         {Q("Next"), Q("Pop"), Q("http://b.example/")}}),
         {{Q("Two Lines"), Q("Jazz  Folk"), Q("http://a.example/")},
          {Q("Next"), Q("Pop"), Q("http://b.example/")}}},
        {"the URL is trimmed, the last line needs no LF",
         "#EXTINF:,A\n\thttp://no/\nhttp://a/x \t",
         {{Q("A"), Q("unknown"), Q("http://a/x")}}},
        {"UTF-8 text",
         "#EXTINF:,Ľudová ; Čardáš\nhttp://a.example/\n",
         {{Q("Ľudová"), Q("Čardáš"), Q("http://a.example/")}}},
        {"no URL lines", "#EXTM3U\n#PLAYLIST: LORVANE\n#EXTINF:, A ; B\n\n# comment\n", {}},
        {"an empty file", "", {}},
    };
    for (const auto& c : cases) {
        // All cases share one file name; WriteFile truncates, so nothing of a longer earlier case
        // is left behind.
        const LoadedGrid grid = Load(WriteFile("import.m3u", c.file));
        EXPECT_EQ(grid.error, "") << c.what;
        // The grid is cleared once even when the file holds no stations, so an import without
        // entries empties the grid.
        EXPECT_EQ(grid.clears, 1) << c.what;
        EXPECT_EQ(grid.rows, c.rows) << c.what;
    }
}

TEST_F(M3u, RoundTripThroughAFile) {
    // The export writes cells as they are and the import trims them, so padded cells do not come
    // back unchanged. The empty genre returns as "unknown", and the empty name as "noname.exa",
    // the first 10 bytes of the host.
    const QString path = PathOf("round.m3u");
    m3uexport(path, {
                        {Q("Radio One"), Q("Jazz"), Q("http://radio.example/live")},
                        {Q("  Padded  "), Q(" Pop "), Q("https://secure.example/s ")},
                        {Q("Ľudová"), Q(""), Q("http://sk.example/")},
                        {Q(""), Q("Rock"), Q("http://noname.example/x")},
                        {}, // an empty row vanishes
                        {Q("Files"), Q("Local"), Q("file:///music/x.mp3")},
                        {Q("Last"), Q("Talk"), Q("http://last.example/")},
                    });
    const LoadedGrid grid = Load(path);
    EXPECT_EQ(grid.error, "");
    const std::vector<PlaylistRow> expected = {
        {Q("Radio One"), Q("Jazz"), Q("http://radio.example/live")},
        {Q("Padded"), Q("Pop"), Q("https://secure.example/s")},
        {Q("Ľudová"), Q("unknown"), Q("http://sk.example/")},
        {Q("noname.exa"), Q("Rock"), Q("http://noname.example/x")},
        // "file:///..." is no URL line: its description's name goes to the next entry,
        // whose own description replaces it.
        {Q("Last"), Q("Talk"), Q("http://last.example/")},
    };
    EXPECT_EQ(grid.rows, expected);
}

TEST_F(M3u, ImportThatCannotStartLeavesTheGrid) {
    const QString fifo = PathOf("fifo.m3u");
    ASSERT_EQ(mkfifo(Std(fifo).c_str(), 0600), 0);
    const QString tooLarge = WriteFile("large.m3u", "#EXTM3U\n");
    // Extends the file to one byte over the limit without writing the data. A file of exactly the
    // limit is accepted, as the test with the huge line shows.
    ASSERT_EQ(truncate(Std(tooLarge).c_str(), static_cast<off_t>(kM3uMaxFileBytes) + 1), 0);
    const struct {
        QString path;
        std::string error;
    } cases[] = {
        {PathOf("missing.m3u"),
         "Cannot open " + Std(PathOf("missing.m3u")) + ": No such file or directory"},
        {dir_.path(), "Cannot open " + Std(dir_.path()) + ": Is a directory"},
        // Opening a FIFO would wait for a writer.
        {fifo, "Cannot open " + Std(fifo) + ": Not a regular file"},
        {tooLarge, Std(tooLarge) + " is too large for a playlist"},
    };
    for (const auto& c : cases) {
        const LoadedGrid grid = Load(c.path);
        EXPECT_EQ(grid.error, c.error);
        // These files are refused before the clear callback runs, so the user's present list
        // survives a failed import.
        EXPECT_EQ(grid.clears, 0) << c.error;
    }
}

TEST_F(M3u, ExportThatCannotCreate) {
    const struct {
        QString path;
        std::string reason;
    } cases[] = {
        {PathOf("missing/list.m3u"), "No such file or directory"},
        {dir_.path(), "Is a directory"},
    };
    for (const auto& c : cases) {
        try {
            m3uexport(c.path, {{Q("A"), Q("B"), Q("http://a/")}});
            // Reached when m3uexport returns normally; without it a silent failure to create the
            // file would pass the test.
            ADD_FAILURE() << "no error for " << Std(c.path);
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot create " + Std(c.path) + ": " + c.reason);
        }
    }
}

// Lets the process write files only up to a size for one scope; writes beyond fail with
// EFBIG (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    // The limit holds for the whole process, not for one file, so the scope should contain little
    // more than the write under test. Call Ok() afterwards, since a constructor cannot stop the
    // test itself.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process, so the signal is ignored before the
        // limit is lowered.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Lowers just the soft limit. The hard limit stays, because an unprivileged process could
        // not raise it again in the destructor.
        const rlimit limited{bytes, saved_.rlim_max};
        ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler, so no write can meet the small limit with the
        // default action in force.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the limit and the handler at the end of its own life, while the first
    // object still counts on them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

TEST_F(M3u, FailedWriteKeepsTheLinesBeforeIt) {
    const std::vector<PlaylistRow> rows = {{Q("Radio One"), Q("Jazz"), Q("http://one.example/")},
                                           {Q("Radio Two"), Q("Pop"), Q("http://two.example/")}};
    const QByteArray whole = M3uExportBytes(rows);
    // The two header lines and the first entry complete, up to where the second entry's
    // description begins.
    const QByteArray firstEntry = whole.left(whole.indexOf("#EXTINF:, Radio Two"));
    const QString path = PathOf("partial.m3u");
    std::string error;
    {
        // Five bytes more than the first entry's end, so the write fails inside the second
        // description line. Here the first part has 74 bytes and the limit is 79. The inner scope
        // lifts the limit before the results are checked.
        FileSizeLimit limit(static_cast<rlim_t>(firstEntry.size()) + 5);
        ASSERT_TRUE(limit.Ok());
        try {
            m3uexport(path, rows);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    }
    EXPECT_EQ(error, "Cannot write " + Std(path) + ": File too large");
    const QByteArray written = ReadFile(path);
    EXPECT_TRUE(written.startsWith(firstEntry)) << written.toStdString();
    // How much of the second entry arrived is left open; whatever is there must be an unchanged
    // beginning of the full export.
    EXPECT_EQ(written, whole.left(written.size()));
}

// Deterministic bytes of every value, NUL and LF included.
QByteArray NoiseBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte of the state, because the low bits of such a generator repeat after
        // short periods.
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

TEST_F(M3u, BinaryAndInvalidTextEndPromptly) {
    // The length is given because the text holds NUL bytes, at which a plain C string would end.
    // The leading LF closes the line that the noise leaves open, and the description sets both
    // name and genre, so nothing collected from the noise reaches this entry.
    const QByteArray entry =
        QByteArray("\n#EXTINF:,Na\0me ; G\xff\xfe\nhttp://bin.example/\0x\n", 44);
    const LoadedGrid binary = Load(WriteFile("noise.m3u", NoiseBytes(1 << 20) + entry));
    EXPECT_EQ(binary.error, "");
    EXPECT_EQ(binary.clears, 1);
    // Fatal, because back() on an empty vector is undefined. The noise may happen to form entries
    // of its own, so just the last row is compared.
    ASSERT_FALSE(binary.rows.empty());
    EXPECT_EQ(binary.rows.back(),
              (PlaylistRow{QString::fromLocal8Bit(QByteArray("Na\0me", 5)),
                           QString::fromLocal8Bit("G\xff\xfe"),
                           QString::fromLocal8Bit(QByteArray("http://bin.example/\0x", 21))}));

    // Latin-1 text where UTF-8 is expected: replacement characters, nothing worse.
    const LoadedGrid latin1 =
        Load(WriteFile("latin1.m3u", "#EXTINF:,Caf\xe9 ; Jazz\nhttp://a.example/\n"));
    ASSERT_EQ(latin1.rows.size(), 1u);
    // The byte e9 starts a longer UTF-8 sequence, but a blank follows, so it alone becomes one
    // replacement character and the blank is trimmed.
    EXPECT_EQ(latin1.rows[0].name, Q("Caf\ufffd"));
    EXPECT_EQ(latin1.rows[0].genre, Q("Jazz"));
}

TEST_F(M3u, LinesAreKeptUpToTheLineLimit) {
    const QByteArray prefix = "#EXTINF:,";
    // Fills the line to exactly kM3uMaxLineBytes, counting the prefix but not the LF.
    const QByteArray longest(static_cast<qsizetype>(kM3uMaxLineBytes) - prefix.size(), 'n');
    const LoadedGrid kept =
        Load(WriteFile("longest.m3u", prefix + longest + "\nhttp://radio.example/\n"));
    ASSERT_EQ(kept.rows.size(), 1u);
    EXPECT_EQ(kept.rows[0].name, QString::fromLatin1(longest));

    // One byte more and the line is dropped: the URL line gets no name from it.
    const LoadedGrid dropped =
        Load(WriteFile("toolong.m3u", prefix + longest + "n\nhttp://radio.example/\n"));
    // The overlong line is dropped whole rather than cut, so the name falls back to the first 10
    // bytes of the host.
    EXPECT_EQ(dropped.rows, (std::vector<PlaylistRow>{
                                {Q("radio.exam"), Q("unknown"), Q("http://radio.example/")}}));
}

TEST_F(M3u, FileOfTheSizeLimitWithOneHugeLine) {
    // A line of nearly 16 MiB without LF, then one entry: the huge line is passed over and
    // the entry after it still counts.
    const QByteArray tail = "\nhttp://after.example/\n";
    // Line and tail together are exactly kM3uMaxFileBytes, the largest size that is not refused.
    // The tail's leading LF ends the huge line.
    const QByteArray huge(static_cast<qsizetype>(kM3uMaxFileBytes) - tail.size(), 'A');
    const LoadedGrid grid = Load(WriteFile("huge.m3u", huge + tail));
    EXPECT_EQ(grid.error, "");
    EXPECT_EQ(grid.rows, (std::vector<PlaylistRow>{
                             {Q("after.exam"), Q("unknown"), Q("http://after.example/")}}));

    // NUL bytes only, as a sparse file of the limit's size.
    const QString zeros = WriteFile("zeros.m3u", "");
    // Growing an empty file this way makes it read as zeros, without a buffer of that size in the
    // test.
    ASSERT_EQ(truncate(Std(zeros).c_str(), static_cast<off_t>(kM3uMaxFileBytes)), 0);
    const LoadedGrid empty = Load(zeros);
    EXPECT_EQ(empty.error, "");
    EXPECT_EQ(empty.clears, 1);
    EXPECT_TRUE(empty.rows.empty());
}

TEST_F(M3u, RowLimitEndsTheImportWithTheRowsSoFar) {
    QByteArray file;
    // The <= writes one URL line more than the limit. At 9 bytes a line, the 100001 lines stay far
    // below the file size limit, so the row limit is what stops the import.
    for (std::size_t i = 0; i <= kM3uMaxRows; ++i) {
        file += "http://a\n";
    }
    const QString path = WriteFile("many.m3u", file);
    const LoadedGrid grid = Load(path);
    // Unlike a file that cannot be opened, this one fails after the grid was filled: the caller
    // gets both the rows and the error.
    EXPECT_EQ(grid.rows.size(), kM3uMaxRows);
    EXPECT_EQ(grid.error,
              Std(path) + " holds more than 100000 stations; the first 100000 were read");
}

} // namespace
