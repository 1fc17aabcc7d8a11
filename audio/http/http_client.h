#pragma once
// One HTTP(S) request on libcurl, as the web stream reader and the URL check need it:
// HEAD or GET, redirects followed up to a limit, connect and I/O time-outs, no
// connection reuse, only http and https (also for redirect targets), peer and host
// verified, header lines in order with an event after each response's headers, the
// body handed on as it arrives, and a stop descriptor that ends the request at once.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

enum class HttpMethod { Head, Get };

struct HttpRequestOptions {
    HttpMethod method = HttpMethod::Get;
    long maxRedirects = 0;
    // Final statuses that count as success; any other final status is an HTTP error.
    std::vector<long> acceptedStatuses;
    // Complete lines such as "icy-metadata: 1".
    std::vector<std::string> requestHeaders;
    // Runs on the requesting thread after the header lines of every response (redirect
    // responses included) and before that response's body. Lines come without their line
    // end and without the status line.
    std::function<void(const std::vector<std::string>& headerLines)> onResponseHeaders;
    // Runs on the requesting thread with each piece of an accepted response's body, in
    // order; returns false to fail the request. Unset: the body is dropped.
    std::function<bool(const char* data, std::size_t size)> onBody;
    // An eventfd or pipe read end (-1: none). Once it is readable the request ends at
    // once, or is not started, and no more body is handed on.
    int stopFd = -1;
    // Time to connect, and how long no byte may arrive before the request fails.
    long connectTimeoutMs = 5000;
    long ioTimeoutSeconds = 5;
    // The whole request's bound, bytes or not (0: none): an answer whose header lines never
    // end keeps the I/O time-out quiet.
    long totalTimeoutMs = 0;
};

struct HttpOutcome {
    enum class Kind {
        Completed,  // a final status from acceptedStatuses
        HttpError,  // a final status outside the list, or too many redirects
        OtherError, // no usable answer: connection, TLS, time-out, protocol, body write
        Stopped,    // the stop descriptor became readable
    };
    Kind kind = Kind::OtherError;
    // Status of the last response read (the last redirect's one when there were too
    // many); 0 when no status line was read.
    long status = 0;
    // libcurl's error text, or a text of our own for the failures we detect ourselves.
    std::string message;
    // Header lines of the last response, in the order received.
    std::vector<std::string> lastHeaderLines;
    // The URL of the last request made (after the redirects followed).
    std::string lastUrl;
};

// Initialises libcurl and its TLS layer once per process; later calls do nothing.
// Thread-safe.
void EnsureHttpClientInitialised();

// Runs one request on the calling thread and blocks until it has ended. Never throws
// for a failed request; the callbacks' exceptions fail the request.
HttpOutcome PerformHttpRequest(const std::string& url, const HttpRequestOptions& options);

// Resolves a Location value against the URL of the response that carried it, so that
// a relative reference keeps its server. Returns location unchanged when it cannot.
std::string ResolveRedirectTarget(const std::string& baseUrl, const std::string& location);
