/*
 * Drives the player window from tests and turns what it shows and plays into values a test can
 * compare. One part types a URL, presses Start and checks the buttons against a table of expected
 * looks. Another reads the capture sink: a caller waits for sound, takes a copy of the samples and
 * measures peak, length or pitch on that copy. Positions are counted in frames, so channel c of
 * frame f is sample 2 * f + c. The rest builds JSON routes and pictures for the fake HTTP servers.
 */
#include "playback_support.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "support/window_harness.h"

namespace playbacktest {

void EnterUrl(tlorvanefo& window, const std::string& url) {
    QLineEdit* field = window.historyfn->lineEdit();
    field->setFocus();
    // With the old text selected, the first typed key replaces it. An empty url types nothing and
    // leaves the old text in place.
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(url));
}

bool StartPlaying(tlorvanefo& window, const std::string& url) {
    EnterUrl(window, url);
    playertest::Click(window.btnStart);
    // An enabled Stop is not enough: while ttimer2 still runs, the start does not count as done.
    return window.btnStop->isEnabled() && !window.ttimer2->isActive();
}

ButtonLook LookOf(const FaceButton* button) {
    return {button->isEnabled(), button->isVisibleTo(button->parentWidget()), button->face()};
}

std::string Describe(const tlorvanefo& window, const ButtonLook& look) {
    // Faces are told apart by pointer. A look whose face is none of the four below keeps this
    // text.
    std::string face = "no face";
    for (const FaceTemplate* known :
         {window.tfacecomp6, window.tfacecomp7, window.tfacecomp8, window.tfacecomp9}) {
        if (look.face == known) {
            face = known->objectName().toStdString();
        }
    }
    return std::string(look.enabled ? "enabled" : "disabled") + ", " +
           (look.visible ? "visible" : "hidden") + ", " + face;
}

namespace {

struct StateLooks {
    // Shown by SCOPED_TRACE, so that a failed check names the state it belongs to.
    const char* name;
    // Per button: "E"nabled or "D"isabled, "V"isible or "H"idden, face tfacecomp"6"
    // (inactive) or "7" (active).
    const char* looks[5];
    const char* recordCaption;
};

// Indexed by TransportState, so the rows must stay in the order of that enum, and a new state
// needs its row at the same position.
const StateLooks kStates[] = {
    /* Idle     */ {"idle", {"E V 7", "D V 6", "D H 6", "D V 6", "E V 7"}, "Record"},
    /* Starting */ {"starting", {"D V 6", "D V 6", "D H 6", "D V 6", "E V 7"}, "Record"},
    /* Playing  */ {"playing", {"D V 6", "E V 7", "D H 6", "E V 7", "D V 7"}, "Playing..."},
    /* Paused   */ {"paused", {"D V 6", "D H 6", "E V 7", "E V 7", "D V 7"}, "Paused..."},
    /* Resumed  */ {"resumed", {"D V 6", "E V 7", "D H 6", "E V 7", "D V 7"}, "Resumed..."},
    /* Stopped  */ {"stopped", {"E V 7", "D V 6", "D H 6", "D V 6", "E V 7"}, "Record"},
};

} // namespace

void ExpectTransport(const tlorvanefo& w, TransportState state) {
    const StateLooks& row = kStates[state];
    SCOPED_TRACE(row.name);
    // The order here is the column order of looks in kStates.
    const FaceButton* buttons[] = {w.btnStart, w.btnPause, w.btnResume, w.btnStop, w.brecord};
    for (int i = 0; i < 5; ++i) {
        const std::string text = row.looks[i];
        // Characters 0, 2 and 4 carry the look: "D H 6" is disabled, hidden, tfacecomp6. A last
        // character other than '6' means tfacecomp7.
        const ButtonLook expected{text[0] == 'E', text[2] == 'V',
                                  text[4] == '6' ? w.tfacecomp6 : w.tfacecomp7};
        // Both sides are compared as text, so a failure prints words instead of a pointer.
        EXPECT_EQ(Describe(w, LookOf(buttons[i])), Describe(w, expected))
            << buttons[i]->objectName().toStdString();
    }
    EXPECT_EQ(w.brecord->text().toStdString(), row.recordCaption);
}

std::int64_t WaitForSound(const testenv::CaptureSink& sink, double seconds,
                          std::chrono::milliseconds timeout) {
    std::int64_t first = -1;
    playertest::WaitFor(
        [&] {
            const Samples samples = sink.Samples();
            first = testenv::FirstNonSilentFrame(samples, 2);
            // The test for first >= 0 has to come first: the subtraction is unsigned, and with -1
            // a silent capture of 1000 frames would count as 1001 frames of sound.
            return first >= 0 && static_cast<double>(samples.size() / 2 - first) >= seconds * kRate;
        },
        timeout);
    const Samples samples = sink.Samples();
    // Checked again because the wait may have ended by timeout: an onset with too little sound
    // after it also gives -1.
    return first >= 0 && static_cast<double>(samples.size() / 2 - first) >= seconds * kRate ? first
                                                                                            : -1;
}

std::size_t WaitForMoreCapture(const testenv::CaptureSink& sink, double seconds) {
    const std::size_t from = sink.Samples().size() / 2;
    // Silent frames count as well. After 15 s the wait gives up and the same start frame is
    // returned, so the caller can't tell a timeout from the result.
    playertest::WaitFor(
        [&] { return static_cast<double>(sink.Samples().size() / 2 - from) >= seconds * kRate; },
        std::chrono::seconds(15));
    return from;
}

int PeakOf(const Samples& samples, int channel, std::size_t from, std::size_t count) {
    int peak = 0;
    // The second condition cuts the range at the end of the capture; a range wholly past it gives
    // 0.
    for (std::size_t frame = from; frame < from + count && 2 * frame + 1 < samples.size();
         ++frame) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[2 * frame + channel])));
    }
    return peak;
}

std::int64_t HeardFrames(const Samples& samples) {
    const std::int64_t first = testenv::FirstNonSilentFrame(samples, 2);
    if (first < 0) {
        return 0;
    }
    std::int64_t last = static_cast<std::int64_t>(samples.size() / 2) - 1;
    // A frame ends the sound when either channel reaches 500. Quiet stretches in the middle still
    // count: with the first frame at 100 and the last loud one at 899, the result is 800.
    while (last > first && PeakOf(samples, 0, static_cast<std::size_t>(last), 1) < 500 &&
           PeakOf(samples, 1, static_cast<std::size_t>(last), 1) < 500) {
        --last;
    }
    return last - first + 1;
}

double ToneOf(const Samples& samples, int channel, std::size_t from, std::size_t count) {
    return testenv::EstimateFrequency(samples, 2, channel, from, count, kRate);
}

std::string Json(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // The cast keeps UTF-8 bytes out of the control branch below: where char is signed, 0xC3
        // would be negative and so less than 0x20.
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string StationRoute(const std::string& contentType, const std::string& fixture,
                         const std::vector<std::string>& headerLines,
                         const std::vector<std::string>& icyBlocks) {
    std::string headers = "[[\"Content-Type\", " + Json(contentType) + "]";
    if (!icyBlocks.empty()) {
        // An ICY client separates audio from text by this announced interval, so it must equal the
        // icy_metaint given to the server below.
        headers += R"(, ["icy-metaint", "8192"])";
    }
    for (const std::string& line : headerLines) {
        headers += ", " + Json(line);
    }
    headers += "]";
    std::string route = R"({"headers": )" + headers + R"(, "body_file": )" +
                        Json(testenv::FixturePath(fixture)) + R"(, "body_forever": true)";
    if (!icyBlocks.empty()) {
        std::string blocks;
        for (const std::string& block : icyBlocks) {
            // Even an empty block adds its two quotes, so blocks is empty only before the first
            // one.
            blocks += (blocks.empty() ? "" : ", ") + Json(block);
        }
        route += R"(, "icy_metaint": 8192, "icy_blocks": [)" + blocks + "]";
    }
    return route + "}";
}

// The members are built in the order of their declaration: pictures must exist before pictureUrl
// asks it for an address, and station puts pictureUrl into its ICY block.
PictureStation::PictureStation(const std::string& pictureRoute, const std::string& address)
    : pictures(R"({"/picture": )" + pictureRoute + "}"),
      pictureUrl(address.empty() ? pictures.Url("/picture") : address),
      station(R"({"/live.mp3": )" +
              StationRoute("audio/mpeg", "tone440_10s.mp3", {"icy-name:Lorvane FM"},
                           {"StreamTitle='Picture Show';StreamUrl='" + pictureUrl + "';"}) +
              "}") {}

int PictureStation::PictureRequests() const {
    int count = 0;
    for (const std::string& request : pictures.Requests()) {
        // Matches the start of the request only, so a HEAD for the picture isn't counted.
        count += request.rfind("GET /picture", 0) == 0 ? 1 : 0;
    }
    return count;
}

std::string PngRoute(const QString& file) {
    return R"({"headers": [["Content-Type", "image/png"]], "content_length": true, "body_file": )" +
           Json(file.toStdString()) + "}";
}

QImage StationPicture(QSize size, QColor colour) {
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // A quarter of the shorter side: 200 by 100 gives a radius of 25, which leaves the colour
    // visible all round.
    const int radius = std::min(size.width(), size.height()) / 4;
    painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), radius, radius);
    return picture;
}

bool WritePng(const QImage& picture, const QString& path) {
    return picture.save(path, "PNG");
}

} // namespace playbacktest
