#include "picture_fetch.h"

#include "http/http_client.h"

#include <QBuffer>
#include <QImageReader>
#include <strings.h>

namespace {

bool StartsWithIgnoringCase(const std::string& text, const char* prefix, std::size_t length) {
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// Schemes are case-insensitive. A URL without one is refused too, although libcurl would
// guess "http" for it.
bool IsWebUrl(const std::string& url) {
    return StartsWithIgnoringCase(url, "http://", 7) || StartsWithIgnoringCase(url, "https://", 8);
}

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
    // The whole download, its redirects included, whatever pace the server keeps.
    options.totalTimeoutMs = kStationPictureDeadlineMs;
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
