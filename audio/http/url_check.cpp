// The URL check: one HEAD request that tells whether a stream URL answers before a
// player is made for it. Runs on the caller's thread and keeps no state.

#include <chrono>
#include <cstdint>
#include <string>

#include "http/http_client.h"
#include "ovra_httpgetthread.h"

namespace {

constexpr long kCheckMaxRedirects = 5;
// The check runs on the caller's (the window's) thread: a server that sends header lines
// without end must not hold it past this.
constexpr auto kCheckDeadline = std::chrono::seconds(10);

constexpr std::int32_t kAnswers = 0;
constexpr std::int32_t kNotHttp = 1;
constexpr std::int32_t kTimeout = 2;
constexpr std::int32_t kHostUnknown = 3;
constexpr std::int32_t kRedirectProblem = 4;
constexpr std::int32_t kOtherFailure = 5;

std::string ToLowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::int32_t ClassifyHttpError(long status, const std::string& message) {
    if (IsRedirectStatus(status)) {
        return static_cast<std::int32_t>(status);
    }
    if (status == 400) {
        return kAnswers; // servers such as Icecast refuse HEAD with 400 and stream fine
    }
    if (status > 400) {
        return static_cast<std::int32_t>(status);
    }
    return Contains(ToLowerAscii(message), "redirect") ? kRedirectProblem : kOtherFailure;
}

// The client's error text decides: the words are looked for anywhere in it, host names
// and addresses that it quotes included.
std::int32_t ClassifyOtherError(const std::string& message) {
    const std::string lower = ToLowerAscii(message);
    if (Contains(lower, "timeout")) {
        return kTimeout;
    }
    if (Contains(lower, "dns") || Contains(lower, "host")) {
        return kHostUnknown;
    }
    return kOtherFailure;
}

} // namespace

std::int32_t CheckStreamUrl(const std::string& url) {
    if (url.empty() || ToLowerAscii(url.substr(0, 4)) != "http") {
        return kNotHttp;
    }
    HttpRequestOptions options;
    options.method = HttpMethod::Head;
    options.maxRedirects = kCheckMaxRedirects;
    options.acceptedStatuses = {200, 204, 301, 302, 303, 307, 308};
    options.totalTimeoutMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(kCheckDeadline).count();
    const auto began = std::chrono::steady_clock::now();
    const HttpOutcome outcome = PerformHttpRequest(url, options);
    switch (outcome.kind) {
    case HttpOutcome::Kind::Completed:
        return kAnswers;
    case HttpOutcome::Kind::HttpError:
        return ClassifyHttpError(outcome.status, outcome.message);
    case HttpOutcome::Kind::OtherError:
        // The deadline's own failure ("Operation timed out after ...") has no word of the
        // rules below: it is a time-out all the same.
        if (std::chrono::steady_clock::now() - began >= kCheckDeadline) {
            return kTimeout;
        }
        break;
    case HttpOutcome::Kind::Stopped:
        break;
    }
    return ClassifyOtherError(outcome.message);
}
