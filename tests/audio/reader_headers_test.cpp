// Offline: the reader's reading of response header lines and the format it decides.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ovra_httpgetthread.h"

namespace {

using Lines = std::vector<std::string>;

// The name is compared without regard to case and must fill everything before the first colon. The
// first matching line wins, so the second genre line is ignored, and later colons belong to the
// value. A missing name and an empty value both give an empty string.
TEST(HeaderValueLowerCase, KeepsTheValueAsReceivedButLowerCased) {
    const Lines lines = {
        "Content-Type: Audio/MPEG",
        "icy-genre:  Jazz & Blues ",
        "ICY-NAME:NoBlank",
        "icy-genre: second genre line",
        "icy-url : http://example.invalid/", // a blank before the colon: another name
        "X-Colons: a:B:c",
        "no colon at all",
        "",
        ":empty name",
    };
    // The blank after the colon is kept, so callers that compare whole values must allow for it.
    EXPECT_EQ(HeaderValueLowerCase(lines, "Content-Type"), " audio/mpeg");
    EXPECT_EQ(HeaderValueLowerCase(lines, "content-type"), " audio/mpeg");
    EXPECT_EQ(HeaderValueLowerCase(lines, "icy-genre"), "  jazz & blues ");
    EXPECT_EQ(HeaderValueLowerCase(lines, "icy-name"), "noblank");
    EXPECT_EQ(HeaderValueLowerCase(lines, "icy-url"), "");
    EXPECT_EQ(HeaderValueLowerCase(lines, "x-colons"), " a:b:c");
    EXPECT_EQ(HeaderValueLowerCase(lines, "no colon at all"), "");
    // An empty name is no special case: it matches the line whose colon comes first.
    EXPECT_EQ(HeaderValueLowerCase(lines, ""), "empty name");
    EXPECT_EQ(HeaderValueLowerCase({}, "icy-name"), "");
}

TEST(HeaderValueLowerCase, OnlyAsciiLettersChangeCase) {
    // The bytes C3 84 are a capital A with diaeresis in UTF-8. Changing bytes above 127 one at a
    // time could break such a character, so they pass through as received.
    const Lines lines = {"icy-name: \xC3\x84RGER Radio \xFF"};
    EXPECT_EQ(HeaderValueLowerCase(lines, "icy-name"), " \xC3\x84rger radio \xFF");
}

TEST(HeaderValueLowerCase, CopesWithHugeLinesAndLineCounts) {
    const std::string huge(1 << 20, 'A');
    // About 80 MB of lines that cannot match come before the wanted one, so the search has to pass
    // them all.
    Lines lines(20000, std::string(4096, 'B')); // no colon anywhere
    lines.push_back(huge);
    lines.push_back("icy-name:" + huge);
    EXPECT_EQ(HeaderValueLowerCase(lines, "icy-name"), std::string(1 << 20, 'a'));
    // A line that equals the name but has no colon is still no match.
    EXPECT_EQ(HeaderValueLowerCase(lines, huge), "");
    EXPECT_EQ(ParseIcyMetaInt(lines), 0);
    EXPECT_EQ(FindLocationHeader(lines), "");
}

struct MetaIntCase {
    Lines lines;
    std::int64_t expected;
};

// The last matching line decides even when it is unusable: 100 followed by nonsense gives 0, not
// 100. Blanks and control characters before the number are skipped, but anything after the digits,
// even one blank, makes the result 0. A sign is accepted, so -5 comes back as -5 and callers must
// expect negative values. A number one past the 64-bit maximum gives 0 instead of wrapping.
TEST(ParseIcyMetaInt, ReadsTheLastMatchingLineAsADecimalNumber) {
    const std::vector<MetaIntCase> cases = {
        {{"icy-metaint: 16000"}, 16000},
        {{"ICY-MetaInt:8192"}, 8192},
        {{"icy-metaint: \t 42"}, 42},
        {{"icy-metaint:\x01\x02 7"}, 7},
        {{"icy-metaint: 100", "Content-Type: audio/mpeg", "icy-metaint: 200"}, 200},
        {{"icy-metaint: 100", "icy-metaint: nonsense"}, 0},
        {{"icy-metaint: -5"}, -5},
        {{"icy-metaint: +5"}, 5},
        {{"icy-metaint: 9223372036854775807"}, INT64_C(9223372036854775807)},
        {{"icy-metaint: -9223372036854775808"}, INT64_MIN},
        {{"icy-metaint: 9223372036854775808"}, 0},
        {{"icy-metaint: 99999999999999999999999"}, 0},
        {{"icy-metaint: abc"}, 0},
        {{"icy-metaint: 12abc"}, 0},
        {{"icy-metaint: 8192 "}, 0},
        {{"icy-metaint: 0x10"}, 0},
        {{"icy-metaint: 1e3"}, 0},
        {{"icy-metaint: "}, 0},
        {{"icy-metaint:"}, 0},
        {{"icy-metaint: -"}, 0},
        {{"icy-metaint : 8192"}, 0},  // the name must be followed by the colon directly
        {{"icy-metaintx: 8192"}, 0},  // another name
        {{"x-icy-metaint: 8192"}, 0}, // the line must begin with the name
        {{"icy-metaint"}, 0},
        {{}, 0},
    };
    for (const MetaIntCase& c : cases) {
        // The last line is the one that decides in the rows with several matches, and calling
        // back() on an empty list would be undefined.
        const std::string shown = c.lines.empty() ? std::string("(none)") : c.lines.back();
        EXPECT_EQ(ParseIcyMetaInt(c.lines), c.expected) << shown;
    }
}

struct LocationCase {
    Lines lines;
    std::string expected;
};

// The word may stand anywhere in the line, so Content-Location counts too, and the value starts
// after the first "location:" rather than after the line's first colon. Blanks, tabs and a
// carriage return are trimmed at both ends, while the value's letter case is kept because paths
// can depend on it.
TEST(FindLocationHeader, TakesTheFirstLineThatContainsLocation) {
    const std::vector<LocationCase> cases = {
        {{"Location: http://127.0.0.1:8000/Next.mp3"}, "http://127.0.0.1:8000/Next.mp3"},
        {{"LOCATION:\t http://a/B \t\r"}, "http://a/B"},
        {{"Content-Location: http://a/first", "Location: http://a/second"}, "http://a/first"},
        {{"Content-Type: audio/mpeg", "location: /relative?x=Y"}, "/relative?x=Y"},
        {{"X-Note: see location: http://a/odd"}, "http://a/odd"},
        {{"Location: a location: b"}, "a location: b"},
        {{"Location:"}, ""},
        {{"Location:   "}, ""},
        {{"Location http://a/no-colon", "Content-Type: text/html"}, ""},
        {{}, ""},
    };
    for (const LocationCase& c : cases) {
        EXPECT_EQ(FindLocationHeader(c.lines), c.expected)
            << (c.lines.empty() ? std::string("(none)") : c.lines.front());
    }
}

struct FormatCase {
    std::string contentType; // as the header values are kept: lower case
    std::string name;
    std::string url;
    StreamFormat expected;
};

// The content type is tried first, then the name, then the URL, and Opus is the answer when
// nothing matches. The order of words differs by source: a name with both "aac" and "mp3" gives
// Aac, but a URL with both gives Mp3, so the two lists cannot simply be merged.
TEST(DetectStreamFormat, FirstTestThatHoldsDecides) {
    // This URL contains none of the format words, so rows using it are decided by the type, the
    // name or the fallback alone.
    const std::string plain = "http://127.0.0.1:8000/stream";
    const std::vector<FormatCase> cases = {
        {" audio/mpeg", "", plain, StreamFormat::Mp3},
        {" audio/aacp", "", plain, StreamFormat::Aac},
        {" application/ogg", "", plain, StreamFormat::Opus},
        {" audio/x-mpegurl", "", plain, StreamFormat::Mp3},        // contains "mpeg"
        {" audio/mpeg; codecs=aac", "", plain, StreamFormat::Mp3}, // "mpeg" before "aac"
        {" audio/aac", " opus radio", plain, StreamFormat::Aac},   // the type before the name
        {" audio/opus", "", plain, StreamFormat::Opus},
        {" audio/mp3", "", plain, StreamFormat::Opus}, // no test of the type holds, nor of the rest
        {" audio/mp3", " best mp3 hits", plain, StreamFormat::Mp3}, // the name, already lower case
        {" audio/mp3", " aac and mp3", plain, StreamFormat::Aac},
        {" audio/mp3", " opus aac mp3", plain, StreamFormat::Opus},
        {" text/html", "", "http://h/live.mp3", StreamFormat::Mp3},
        {" text/html", " aac radio", "http://h/live.mp3", StreamFormat::Aac},
        {"", "", "http://h/x.mpeg", StreamFormat::Mp3},
        {"", "", "http://h/x.mp3", StreamFormat::Mp3},
        {"", "", "http://h/x.opus", StreamFormat::Opus},
        {"", "", "http://h/x.ogg", StreamFormat::Opus},
        {"", "", "http://h/x.aac", StreamFormat::Aac},
        {"", "", "http://h/x.aac?fallback=mp3", StreamFormat::Mp3}, // "mp3" is tested before "aac"
        {"", "", "http://h/X.MP3", StreamFormat::Opus},             // the URL is case-sensitive
        {"", "", "http://h/X.AAC", StreamFormat::Opus},
        {"", "", "http://h/stream", StreamFormat::Opus},
        {"", "", "", StreamFormat::Opus},
    };
    for (const FormatCase& c : cases) {
        // The quotes make the leading blanks in the type and name visible when a row fails.
        EXPECT_EQ(DetectStreamFormat(c.contentType, c.name, c.url), c.expected)
            << "type '" << c.contentType << "' name '" << c.name << "' url '" << c.url << "'";
    }
}

} // namespace
