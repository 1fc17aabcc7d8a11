// Icecast sources of a test's own (ffmpeg as an HTTP PUT source) and the admin interface.

#include "support/process.h"
#include "support/test_env.h"

#include <cstdio>
#include <thread>

namespace testenv {

namespace {

// Feeds a generated sine tone to the local Icecast server through an ffmpeg child process, and
// changes stream titles through the admin interface. The constructor only launches ffmpeg; a test
// calls WaitUntilLive() before it plays the URL, because the mount appears some time later. The
// process id is the source's state: above zero means there is a child to end, and Stop() and the
// destructor both rely on that. Ports and passwords come from the environment variables at each
// use.
std::string WithLeadingSlash(const std::string& mount) {
    return !mount.empty() && mount.front() == '/' ? mount : "/" + mount;
}

// Works on bytes, so a UTF-8 "é" becomes %C3%A9 and a space %20. The loop variable is unsigned
// because a negative char would print as more than two hex digits and be cut off by the buffer.
std::string PercentEncode(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string Base64(const std::string& data) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for input shorter than two bytes.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16 |
                           static_cast<unsigned char>(data[i + 1]) << 8 |
                           static_cast<unsigned char>(data[i + 2]);
        out += kDigits[v >> 18 & 63];
        out += kDigits[v >> 12 & 63];
        out += kDigits[v >> 6 & 63];
        out += kDigits[v & 63];
    }
    if (i < data.size()) {
        // One or two bytes are left, and the output is padded to four characters: "ab" gives YWI=
        // and "a" gives YQ==.
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) {
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        }
        out += kDigits[v >> 18 & 63];
        out += kDigits[v >> 12 & 63];
        out += i + 1 < data.size() ? kDigits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

int IcecastPort() {
    return std::atoi(Env("LORVANE_ICECAST_PORT").c_str());
}

bool MountListed(const std::string& mount) {
    const LoopbackResponse status =
        LoopbackGet(IcecastPort(), "/status-json.xsl", {}, std::numeric_limits<std::size_t>::max(),
                    std::chrono::seconds(2));
    // The port before the mount and the quote after it pin down both ends of the match: /live is
    // not found in the address of /live2 or of /x/live.
    const std::string listenUrlEnd = ":" + Env("LORVANE_ICECAST_PORT") + mount + "\"";
    return status.error.empty() && status.body.find(listenUrlEnd) != std::string::npos;
}

} // namespace

IcecastSource::IcecastSource(const std::string& mount, Format format, double frequency, int seconds,
                             int sampleRate, int channels)
    : mount_(WithLeadingSlash(mount)) {
    std::string source = "sine=frequency=" + std::to_string(frequency) +
                         ":sample_rate=" + std::to_string(sampleRate);
    // With zero or a negative number of seconds the duration is left out, and the tone runs until
    // the source is stopped.
    if (seconds > 0) {
        source += ":duration=" + std::to_string(seconds);
    }
    std::vector<std::string> codec;
    int bitrate = 0;
    switch (format) {
    case Format::Mp3:
        bitrate = 128;
        codec = {"-c:a", "libmp3lame", "-f", "mp3", "-content_type", "audio/mpeg"};
        break;
    case Format::Aac:
        bitrate = 96;
        codec = {"-c:a", "aac", "-f", "adts", "-content_type", "audio/aac"};
        break;
    case Format::Opus:
        bitrate = 64;
        // The page duration is in microseconds, so an Ogg page holds about 100 ms of audio; longer
        // pages would hold sound back before it is sent.
        codec = {"-c:a", "libopus", "-page_duration", "100000",
                 "-f",   "ogg",     "-content_type",  "audio/ogg"};
        break;
    }
    // Every header ends in its own CRLF, the last one too, as ffmpeg puts this text into the
    // request. The announced bitrate and the encoder's come from the same variable and so agree.
    const std::string headers = "Ice-Name: Lorvane Test " + mount_ +
                                "\r\nIce-Genre: Test Genre\r\n"
                                "Ice-URL: http://127.0.0.1/station\r\n"
                                "Ice-Description: Test Description\r\n"
                                "Ice-Audio-Info: ice-samplerate=" +
                                std::to_string(sampleRate) +
                                ";ice-bitrate=" + std::to_string(bitrate) +
                                ";ice-channels=" + std::to_string(channels) + "\r\n";
    // The -re option reads the tone at its natural speed; without it ffmpeg would generate audio
    // as fast as it can encode and send it.
    std::vector<std::string> argv = {"ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-re",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     source,
                                     "-ac",
                                     std::to_string(channels),
                                     "-b:a",
                                     std::to_string(bitrate) + "k"};
    argv.insert(argv.end(), codec.begin(), codec.end());
    // ffmpeg applies options to the next file named, so these must follow the input and stand
    // before the URL, which comes last.
    const std::vector<std::string> put = {
        "-method",
        "PUT",
        "-chunked_post",
        "0",
        "-auth_type",
        "basic",
        "-headers",
        headers,
        "http://source:" + Env("LORVANE_ICECAST_SOURCE_PASSWORD") +
            "@127.0.0.1:" + Env("LORVANE_ICECAST_PORT") + mount_};
    argv.insert(argv.end(), put.begin(), put.end());
    pid_ = detail::Spawn(argv, -1, detail::ChildStderr::Inherit);
}

IcecastSource::~IcecastSource() {
    Stop();
}

// The mount is checked before the deadline, so even a zero timeout gets one look. If ffmpeg could
// not be started, the loop is skipped and the answer is false at once.
bool IcecastSource::WaitUntilLive(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        if (MountListed(mount_)) {
            return true;
        }
        if (detail::WaitForExit(pid_, std::chrono::milliseconds(0))) {
            // The child has been waited for, so its id may be reused by the system; -1 keeps
            // Stop() from ending an unrelated process.
            pid_ = -1; // ffmpeg gave up (its own errors are on stderr)
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string IcecastSource::Url() const {
    return IcecastUrl(mount_);
}

void IcecastSource::Stop() {
    if (pid_ > 0) {
        detail::EndProcess(pid_);
        pid_ = -1;
    }
}

// Both values are encoded so that they stay single query parameters: "Rock & Roll" is sent as
// Rock%20%26%20Roll. A 200 status alone does not count as success; the body must also report a
// return value of 1.
bool SetIcecastTitle(const std::string& mount, const std::string& title) {
    const std::string credentials = "admin:" + Env("LORVANE_ICECAST_ADMIN_PASSWORD");
    const std::string path = "/admin/metadata?mount=" + PercentEncode(WithLeadingSlash(mount)) +
                             "&mode=updinfo&song=" + PercentEncode(title);
    const LoopbackResponse answer =
        LoopbackGet(IcecastPort(), path, {"Authorization: Basic " + Base64(credentials)});
    return answer.error.empty() && answer.statusLine.find(" 200 ") != std::string::npos &&
           answer.body.find("<return>1</return>") != std::string::npos;
}

} // namespace testenv
