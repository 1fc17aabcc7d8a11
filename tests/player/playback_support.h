#pragma once
// Playing from the window in a test: a URL typed into the URL field and Start pressed as a
// user does, the looks of the transport buttons, what the capture sink heard, and loopback
// stations of the tests' own (a fake server's stream with chosen headers and ICY blocks,
// a picture file).

#include <QColor>
#include <QImage>
#include <QString>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lorvane.h"
#include "support/test_env.h"
#include "support/window_harness.h"

namespace playbacktest {

// The window started on a folder of its own, with a capture sink made first, so that what
// the window plays lands in the sink.
struct WindowOnSink {
    explicit WindowOnSink(playertest::AppFolder::Layout layout = {})
        : folder(layout), started(folder), w(started.window()) {}
    testenv::CaptureSink sink;
    playertest::AppFolder folder;
    playertest::StartedWindow started;
    tlorvanefo& w;
};

// Replaces the text of the URL field by typing, as a user pastes a link.
void EnterUrl(tlorvanefo& window, const std::string& url);
// Types the URL and presses Start. The Start road runs inside the click; true when the
// window plays when it returns.
bool StartPlaying(tlorvanefo& window, const std::string& url);

// What a user sees of one button.
struct ButtonLook {
    bool enabled = false;
    bool visible = false;
    const FaceTemplate* face = nullptr;
    bool operator==(const ButtonLook&) const = default;
};
ButtonLook LookOf(const FaceButton* button);
std::string Describe(const tlorvanefo& window, const ButtonLook& look);

// The transport's states as the user sees them.
enum TransportState { Idle, Starting, Playing, Paused, Resumed, Stopped };
// Checks (EXPECT) the enabled state, visibility and face of btnStart, btnPause, btnResume,
// btnStop and brecord and the caption of brecord against the state's row (no recording armed).
void ExpectTransport(const tlorvanefo& window, TransportState state);

// Interleaved stereo s16 frames of a capture.
using Samples = std::vector<std::int16_t>;
constexpr int kRate = testenv::CaptureSink::kRate;
// Runs the event loop until the sink has `seconds` of sound after its first non-silent
// frame; that frame, or -1 when the sound did not come within the timeout.
std::int64_t WaitForSound(const testenv::CaptureSink& sink, double seconds,
                          std::chrono::milliseconds timeout = std::chrono::seconds(15));
// Runs the event loop until the sink has captured `seconds` more than it has now; the frame
// count at the start of the wait.
std::size_t WaitForMoreCapture(const testenv::CaptureSink& sink, double seconds);
// The largest absolute sample of one channel over [from, from + count) frames.
int PeakOf(const Samples& samples, int channel, std::size_t from, std::size_t count);
// Frames from the first to the last one above the silence threshold.
std::int64_t HeardFrames(const Samples& samples);
double ToneOf(const Samples& samples, int channel, std::size_t from, std::size_t count);

// A JSON string literal of text (for the fake server's routes).
std::string Json(const std::string& text);
// A fake server's route that answers HEAD and GET as a station does: the content type and
// the header lines as sent (for example "icy-name:Lorvane FM"), then the fixture file's
// audio repeated without end; with ICY blocks, an ICY interval of 8192 that carries them
// in turn.
std::string StationRoute(const std::string& contentType, const std::string& fixture,
                         const std::vector<std::string>& headerLines,
                         const std::vector<std::string>& icyBlocks = {});

// A picture server and a station "Lorvane FM" whose ICY text names the title "Picture Show"
// and, as its picture, the picture server's "/picture" or another address.
struct PictureStation {
    explicit PictureStation(const std::string& pictureRoute, const std::string& address = {});
    // The station's stream.
    std::string Url() const { return station.Url("/live.mp3"); }
    // How often the window has asked for the picture.
    int PictureRequests() const;
    testenv::FakeHttpServer pictures;
    std::string pictureUrl;
    testenv::FakeHttpServer station;
};
// A fake server's route that answers with the PNG file.
std::string PngRoute(const QString& file);

// A picture that is easy to tell in the window: a solid colour with a white disc.
QImage StationPicture(QSize size, QColor colour);
// Writes it as PNG; false when it cannot.
bool WritePng(const QImage& picture, const QString& path);

} // namespace playbacktest
