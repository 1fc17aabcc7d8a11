#include "picture_fetch.h"

#include "http/http_client.h"

#include <QBuffer>
#include <QImageReader>
#include <strings.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

bool StartsWithIgnoringCase(const std::string& text, const char* prefix, std::size_t length) {
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// Schemes are case-insensitive. A URL without one is refused too, although libcurl would
// guess "http" for it.
bool IsWebUrl(const std::string& url) {
    return StartsWithIgnoringCase(url, "http://", 7) || StartsWithIgnoringCase(url, "https://", 8);
}

// A timer descriptor that becomes readable once the download's deadline has passed: as the
// request's stop descriptor it ends the whole download, its redirects included, whatever
// pace the server keeps.
class DeadlineFd {
public:
    explicit DeadlineFd(long milliseconds)
        : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
        if (fd_ >= 0) {
            itimerspec when{};
            when.it_value.tv_sec = milliseconds / 1000;
            when.it_value.tv_nsec = (milliseconds % 1000) * 1000000;
            if (timerfd_settime(fd_, 0, &when, nullptr) != 0) {
                close(fd_);
                fd_ = -1;
            }
        }
    }
    ~DeadlineFd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    DeadlineFd(const DeadlineFd&) = delete;
    DeadlineFd& operator=(const DeadlineFd&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<QByteArray> FetchStationPicture(const std::string& url) {
    if (!IsWebUrl(url)) {
        return std::nullopt;
    }
    EnsureHttpClientInitialised();

    QByteArray body;
    HttpRequestOptions options;
    options.method = HttpMethod::Get;
    options.maxRedirects = 16;
    options.acceptedStatuses = {200};
    options.connectTimeoutMs = kStationPictureConnectTimeoutMs;
    options.ioTimeoutSeconds = kStationPictureIoTimeoutSeconds;
    const DeadlineFd deadline(kStationPictureDeadlineMs);
    if (deadline.fd() < 0) {
        // Without its deadline the download could hold the window without bound.
        return std::nullopt;
    }
    options.stopFd = deadline.fd();
    options.onBody = [&body](const char* data, std::size_t size) {
        // Returning false ends the transfer at once rather than reading an endless body.
        if (static_cast<std::size_t>(body.size()) + size > kStationPictureMaxBytes) {
            return false;
        }
        body.append(data, static_cast<qsizetype>(size));
        return true;
    };
    const HttpOutcome outcome = PerformHttpRequest(url, options);
    if (outcome.kind != HttpOutcome::Kind::Completed || outcome.status != 200) {
        return std::nullopt;
    }
    return body;
}

QImage DecodeStationPicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer);
    // The server's name or type for the picture is not trusted: the bytes decide.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}
