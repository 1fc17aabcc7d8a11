// The URL check: one HEAD request that tells whether a stream URL answers before a
// player is made for it. Runs on the caller's thread and keeps no state.

#include <cstdint>
#include <string>

#include "http/http_client.h"
#include "ovra_httpgetthread.h"

namespace {

constexpr long kCheckMaxRedirects = 5;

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
    const HttpOutcome outcome = PerformHttpRequest(url, options);
    switch (outcome.kind) {
    case HttpOutcome::Kind::Completed:
        return kAnswers;
    case HttpOutcome::Kind::HttpError:
        return ClassifyHttpError(outcome.status, outcome.message);
    case HttpOutcome::Kind::OtherError:
    case HttpOutcome::Kind::Stopped:
        break;
    }
    return ClassifyOtherError(outcome.message);
}
