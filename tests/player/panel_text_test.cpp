// The info panel's text rules, offline: the two ICY keys and the composed panel text.

#include <gtest/gtest.h>

#include "panel_text.h"

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// n letters cycling through the alphabet, so a wrong cut position shows in the text.
QString Letters(qsizetype n) {
    QString text;
    for (qsizetype i = 0; i < n; ++i) {
        // The letters wrap after 26: index 25 is 'z' and index 26 is 'a' again. Letters(51) cut at
        // 25 therefore gives a first part ending in 'y' and a second part starting with 'z', and a
        // cut one off changes both.
        text += QLatin1Char(static_cast<char>('a' + i % 26));
    }
    return text;
}

// The same constant feeds the indent field and the expected texts, so the two cannot drift apart.
const QString kTen = QString(10, QLatin1Char(' '));

// The two blanks inside "Radio  One" must survive, so a function that also collapses inner blanks
// fails here. A text made of blanks alone comes out empty.
TEST(PanelText, TrimRemovesBlanksAndControlsAtBothEndsOnly) {
    const struct {
        QString text, expected;
    } cases[] = {
        {Q(" \t Radio  One \r\n"), Q("Radio  One")},
        {QString(QChar(0)) + Q("x") + QChar(0x1f), Q("x")},
        {Q("   "), Q("")},
        {Q(""), Q("")},
        // U+00A0 is above U+0020: it stays.
        {Q("\u00a0x\u00a0"), Q("\u00a0x\u00a0")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanksAndControls(c.text), c.expected) << c.text.toStdString();
    }
}

// Both readers run on every row, so each row also checks that one key does not leak into the
// other's result. The title keeps its quotes, while the picture URL loses them and needs a closing
// quote. A value ends at the first ";", even inside quotes: 'Rock; Roll' gives 'Rock with its
// opening quote only.
TEST(PanelText, IcyKeys) {
    const struct {
        const char* icy;
        const char* title;
        const char* pictureUrl;
    } cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='http://st.example/p.png';", "'Artist - Song'",
         "http://st.example/p.png"},
        {"StreamTitle='A';", "'A'", ""},
        {"StreamTitle='A'", "", ""},                     // no ";" after the key
        {"StreamTitle='';StreamUrl='';", "''", ""},      // empty quoted values
        {"StreamUrl='http://st.example/p.png;", "", ""}, // no closing quote before the ";"
        {"StreamUrl='http://st.example/p.png'", "", ""}, // no ";"
        {"StreamUrl=;StreamTitle='T';", "'T'", ""},
        {"StreamUrl=' http://st.example/p.png ';", "", " http://st.example/p.png "}, // untrimmed
        {"StreamUrl='http://st.example/a'b';", "", "http://st.example/a"},
        {"StreamTitle='Rock; Roll';", "'Rock", ""}, // the first ";" ends the value
        {"StreamTitle='A';StreamTitle='B';", "'A'", ""},
        {"streamtitle='A';STREAMURL='http://x/';", "", ""}, // keys are case-sensitive
        {"Other='x';", "", ""},
        {" ", "", ""},
        // The first "StreamUrl=" is the one inside the title.
        {"StreamTitle='StreamUrl=x';StreamUrl='http://x/';", "'StreamUrl=x'", ""},
        {"Other='1';StreamUrl='http://x/p.jpg';StreamTitle='Late';Tail='2';", "'Late'",
         "http://x/p.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IcyTitle(Q(c.icy)), Q(c.title)) << c.icy;
        // A missing key and an unusable value look the same to the caller: both compare equal to
        // an empty text. QString's == does not tell null from empty, so these rows do not fix
        // which of the two comes back.
        EXPECT_EQ(IcyPictureUrl(Q(c.icy)), Q(c.pictureUrl)) << c.icy;
    }
}

// One row of the table. The expected text is the whole panel, with its line break, and the first
// member is printed when the row fails.
struct PanelCase {
    const char* what;
    PanelFields fields;
    QString expected;
};

// The base of the rows: it sets only the flag, title and URL, and leaves the other fields at their
// defaults. The default URL shows as "radio.example/live", because the panel drops everything up
// to the first "//".
PanelFields Mp3(QString title, QString streamUrl = Q("http://radio.example/live")) {
    PanelFields fields;
    fields.mp3 = true;
    fields.title = std::move(title);
    fields.streamUrl = std::move(streamUrl);
    return fields;
}

// Works on its own copy and returns it, so the helpers nest in any order. It overwrites all four
// header fields: an address or description left out becomes empty, whatever the argument held
// before.
PanelFields WithHeaders(PanelFields fields, QString name, QString genre, QString address = {},
                        QString description = {}) {
    fields.name = std::move(name);
    fields.genre = std::move(genre);
    fields.stationAddress = std::move(address);
    fields.description = std::move(description);
    return fields;
}

PanelFields Indented(PanelFields fields) {
    fields.indent = kTen;
    return fields;
}

// Keeps the title and the URL that Mp3() filled in and clears only the flag, so a row can show
// that the flag alone decides whether a long title is split.
PanelFields NotMp3(PanelFields fields) {
    fields.mp3 = false;
    return fields;
}

// The first line is the name with its genre, else the station address, else the URL; the second is
// the title, else the description. The limits are 35 for a name, 10 for a genre and 50 for a URL,
// title or description. Rows come in pairs at a limit and one above it, so moving a limit by one
// breaks a row.
TEST(PanelText, ComposedPanel) {
    // Split at 25, the halves are unequal: 25 letters on the first line and 26 on the second.
    const QString t51 = Letters(51);
    // Longer than the 50 allowed for a URL, to show that this limit does not apply to a station
    // address.
    const QString longAddress = Letters(80);
    // Cutting comes before the trim, and only cut text is trimmed. A blank plus 35 letters is cut
    // to 35 characters, then loses the blank, which leaves 34 letters and the dots. " Rock and
    // Roll" is cut to " Rock and " and keeps its last blank before the dots. An uncut " Jazz"
    // keeps its blank beside the separator, hence two blanks.
    const PanelCase cases[] = {
        {"title of 50 stays one line", Mp3(Letters(50)), Q("radio.example/live\n") + Letters(50)},
        {"title of 51 splits at 25", Mp3(t51),
         Q("radio.example/live\n") + t51.left(25) + Q("...\n...") + t51.mid(25)},
        {"the split carries the indent", Indented(Mp3(t51)),
         kTen + Q("radio.example/live\n") + kTen + t51.left(25) + Q("...\n") + kTen + Q("...") +
             t51.mid(25)},
        {"no split unless MP3", NotMp3(Mp3(t51)), Q("radio.example/live\n") + t51},
        {"quotes stay", Mp3(IcyTitle(Q("StreamTitle='Artist - Song';"))),
         Q("radio.example/live\n'Artist - Song'")},
        {"name of 35 keeps its leading blank",
         WithHeaders(Mp3(Q("T")), Q(" ") + Letters(34), Q("Jazz")),
         Q(" ") + Letters(34) + Q(" Jazz\nT")},
        {"name of 36 is cut and trimmed", WithHeaders(Mp3(Q("T")), Q(" ") + Letters(35), Q("Jazz")),
         Letters(34) + Q("... Jazz\nT")},
        {"name of 36 is cut", WithHeaders(Mp3(Q("T")), Letters(36), Q("")),
         Letters(35) + Q("...\nT")},
        {"genre of 10 stays", WithHeaders(Mp3(Q("T")), Q("Radio One"), Q("Electronic")),
         Q("Radio One Electronic\nT")},
        {"genre of 11 is cut", WithHeaders(Mp3(Q("T")), Q("Radio One"), Q("Electronica")),
         Q("Radio One Electronic...\nT")},
        {"genre cut loses its leading blank",
         WithHeaders(Mp3(Q("T")), Q("Radio One"), Q(" Rock and Roll")),
         Q("Radio One Rock and ...\nT")},
        {"genre kept with its blank", WithHeaders(Mp3(Q("T")), Q("Radio One"), Q(" Jazz")),
         Q("Radio One  Jazz\nT")},
        {"genre without a name is not shown", WithHeaders(Mp3(Q("T")), Q(""), Q("Jazz")),
         Q("radio.example/live\nT")},
        {"station address wins over the URL, trimmed, not cut",
         WithHeaders(Mp3(Q("T")), Q(""), Q("Jazz"), Q(" ") + longAddress + Q(" ")),
         longAddress + Q("\nT")},
        {"name wins over the station address",
         WithHeaders(Mp3(Q("T")), Q("Radio One"), Q(""), Q("http://radio.example/")),
         Q("Radio One\nT")},
        {"a station address of blanks gives an empty line",
         WithHeaders(Mp3(Q("T")), Q(""), Q(""), Q("  ")), Q("\nT")},
        {"URL after // of 50 stays", Mp3(Q("T"), Q("http://") + Letters(50)),
         Letters(50) + Q("\nT")},
        {"URL after // of 51 is cut", Mp3(Q("T"), Q("https://") + Letters(51)),
         Letters(50) + Q("...\nT")},
        {"URL cut loses its leading blank", Mp3(Q("T"), Q("http:// ") + Letters(50)),
         Letters(49) + Q("...\nT")},
        {"URL after the first // only", Mp3(Q("T"), Q("http://a.example//b")),
         Q("a.example//b\nT")},
        {"URL without // is shown whole", Mp3(Q("T"), Q("radio.example:8000/live")),
         Q("radio.example:8000/live\nT")},
        {"description as the title", WithHeaders(Mp3(Q("")), Q(""), Q(""), Q(""), Q("About")),
         Q("radio.example/live\nAbout")},
        {"description of 51 is cut, never split",
         WithHeaders(Mp3(Q("")), Q(""), Q(""), Q(""), Letters(51)),
         Q("radio.example/live\n") + Letters(50) + Q("...")},
        {"a title hides the description",
         WithHeaders(Mp3(Q("Song")), Q(""), Q(""), Q(""), Q("About")),
         Q("radio.example/live\nSong")},
        {"AAC or Opus: headers and description",
         NotMp3(WithHeaders(Mp3(Q("")), Q(" Station"), Q(" Pop"), Q(""), Q(" About"))),
         Q(" Station  Pop\n About")},
        {"indent on both lines", Indented(WithHeaders(Mp3(Q("Song")), Q("Radio One"), Q("Jazz"))),
         kTen + Q("Radio One Jazz\n") + kTen + Q("Song")},
        {"nothing known", PanelFields{}, Q("\n")},
    };
    for (const PanelCase& c : cases) {
        // The line break is part of the text even when nothing is known: default fields give "\n",
        // not an empty text.
        EXPECT_EQ(ComposePanelText(c.fields), c.expected) << c.what;
    }
}

} // namespace
