#pragma once
// The station picture that a stream's metadata points to: its download and its decoding.
// The address comes from outside (the stream's ICY text), so only http and https are
// fetched and the body is capped. Runs on the GUI thread and blocks it for at most the
// whole download's deadline, redirects included.

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <optional>
#include <string>

// No station picture needs more; a larger body is a failed download.
inline constexpr std::size_t kStationPictureMaxBytes = 16u << 20;
inline constexpr long kStationPictureConnectTimeoutMs = 3000;
inline constexpr long kStationPictureIoTimeoutSeconds = 2;
// The whole download, however the server paces it (a byte now and then, slow redirects):
// the connect time-out plus the read time-out and a little more.
inline constexpr long kStationPictureDeadlineMs =
    kStationPictureConnectTimeoutMs + kStationPictureIoTimeoutSeconds * 1000 + 500;

// GETs the URL into memory: redirects followed (at most 16), connect time-out 3 s, at most
// 2 s without a byte, all of it within kStationPictureDeadlineMs, TLS peer and host verified.
// The body of a completed 200 answer; nothing for another status, a failure, a download that
// outlasts its deadline, a body over kStationPictureMaxBytes, or a URL whose scheme is not
// http or https (no request is made for it).
std::optional<QByteArray> FetchStationPicture(const std::string& url);

// The picture in bytes, in whatever format its content shows (PNG, JPEG, GIF, BMP, WebP and
// the other formats Qt reads); a null image when it cannot be decoded.
QImage DecodeStationPicture(const QByteArray& bytes);
