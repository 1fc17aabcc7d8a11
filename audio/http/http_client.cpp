#include "http/http_client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>

#include <curl/curl.h>

namespace {

// Only a cap on one wait; libcurl's own timers and the stop descriptor wake it sooner.
constexpr int kPollCapMs = 1000;
constexpr const char* kAllowedProtocols = "http,https";

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// An easy handle added to a multi handle; removed again on every path out.
class MultiAttachment {
public:
    MultiAttachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        attached_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }
    ~MultiAttachment() {
        if (attached_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    bool Attached() const { return attached_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool attached_ = false;
};

// Keeps SIGPIPE from killing the process while a request runs on a thread that is not
// ours (the URL check runs on the caller's thread): a write into a socket or pipe whose
// peer has gone then fails with EPIPE instead. A SIGPIPE raised meanwhile is taken
// off again before the old mask comes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t old;
        if (pthread_sigmask(SIG_BLOCK, &pipeOnly_, &old) == 0) {
            wasBlocked_ = sigismember(&old, SIGPIPE) == 1;
            active_ = !wasBlocked_;
        }
    }
    ~SigpipeBlock() {
        if (!active_) {
            return;
        }
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec noWait{0, 0};
            sigtimedwait(&pipeOnly_, nullptr, &noWait);
        }
        pthread_sigmask(SIG_UNBLOCK, &pipeOnly_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipeOnly_{};
    bool wasBlocked_ = false;
    bool active_ = false;
};

bool StopSignalled(int stopFd) {
    if (stopFd < 0) {
        return false;
    }
    pollfd stop{stopFd, POLLIN, 0};
    return poll(&stop, 1, 0) > 0 && (stop.revents & POLLIN) != 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The status code of a status line such as "HTTP/1.1 404 Not Found"; 0 when there is none.
long StatusOfLine(const std::string& statusLine) {
    const std::size_t blank = statusLine.find(' ');
    if (blank == std::string::npos) {
        return 0;
    }
    long status = 0;
    std::size_t digits = 0;
    for (std::size_t i = blank + 1; i < statusLine.size() && digits < 3; ++i, ++digits) {
        const unsigned char c = static_cast<unsigned char>(statusLine[i]);
        if (!std::isdigit(c)) {
            return 0;
        }
        status = status * 10 + (c - '0');
    }
    return digits == 3 ? status : 0;
}

// What the callbacks learn during one request. Lives on the requesting thread's stack.
struct TransferState {
    const HttpRequestOptions* options = nullptr;
    std::vector<std::string> responseLines; // of the response being (or last) read
    long responseStatus = 0;
    bool atStatusLine = true; // the next header line starts a response
    bool bodyStarted = false; // header lines after this are trailers
    bool refusedStatusLine = false;
    long refusedStatus = 0; // the response whose body was refused for its status
    bool bodyWriteFailed = false;
    bool callbackFailed = false;
    // The I/O time-out: counted from the connection or the last byte that arrived.
    bool connected = false;
    std::chrono::steady_clock::time_point lastActivity;
    bool idleTimedOut = false;
};

void NoteActivity(TransferState& state) {
    state.lastActivity = std::chrono::steady_clock::now();
}

bool Accepted(const HttpRequestOptions& options, long status) {
    return std::find(options.acceptedStatuses.begin(), options.acceptedStatuses.end(), status) !=
           options.acceptedStatuses.end();
}

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) noexcept {
    auto* state = static_cast<TransferState*>(user);
    const size_t bytes = size * count;
    NoteActivity(*state);
    try {
        if (state->bodyStarted) {
            return bytes; // trailers of a chunked body: not a response of their own
        }
        std::string line(data, bytes);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (state->atStatusLine) {
            // A server that answers "ICY 200 OK" (or anything but HTTP) is refused, so
            // that its body is never taken for a stream.
            if (!StartsWithNoCase(line, "HTTP/")) {
                state->refusedStatusLine = true;
                return 0;
            }
            state->atStatusLine = false;
            state->responseStatus = StatusOfLine(line);
            state->responseLines.clear();
            return bytes;
        }
        if (line.empty()) {
            state->atStatusLine = true;
            if (state->options->onResponseHeaders) {
                state->options->onResponseHeaders(state->responseLines);
            }
            return bytes;
        }
        state->responseLines.push_back(std::move(line));
        return bytes;
    } catch (...) {
        state->callbackFailed = true;
        return 0;
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* state = static_cast<TransferState*>(user);
    const size_t bytes = size * count;
    NoteActivity(*state);
    state->bodyStarted = true;
    // libcurl hands on the bodies of error answers too; they are no stream.
    if (!Accepted(*state->options, state->responseStatus)) {
        state->refusedStatus = state->responseStatus;
        return 0;
    }
    if (!state->options->onBody || bytes == 0) {
        return bytes;
    }
    try {
        if (!state->options->onBody(data, bytes)) {
            state->bodyWriteFailed = true;
            return 0;
        }
        return bytes;
    } catch (...) {
        state->callbackFailed = true;
        return 0;
    }
}

// Each connection (a redirect's too) starts the I/O time-out afresh.
int OnConnected(void* user, char*, char*, int, int) noexcept {
    auto* state = static_cast<TransferState*>(user);
    state->connected = true;
    NoteActivity(*state);
    return CURL_PREREQFUNC_OK;
}

// libcurl's low-speed check averages over seconds, so bytes that came before a stall keep
// it quiet for longer than the time-out; this ends the request when nothing at all has
// arrived for the whole time-out.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto* state = static_cast<TransferState*>(user);
    if (!state->connected) {
        return 0;
    }
    const auto idle = std::chrono::steady_clock::now() - state->lastActivity;
    if (idle >= std::chrono::seconds(state->options->ioTimeoutSeconds)) {
        state->idleTimedOut = true;
        return 1;
    }
    return 0;
}

void ApplyCommonOptions(CURL* easy, const HttpRequestOptions& options, char* errorBuffer,
                        TransferState& state, curl_slist* headers) {
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    // No byte for ioTimeoutSeconds after the connection fails the request.
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &state);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // A stop during name resolution must not wait for the resolver thread, which can take
    // the resolver's own time-outs (seconds per server); it is left to end on its own.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // As OpenSSL's own tools do: SSL_CERT_FILE names the trusted certificates.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0') {
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
    }
    curl_easy_setopt(easy, CURLOPT_NOBODY, options.method == HttpMethod::Head ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
}

// Drives the transfer until it ends or the stop descriptor becomes readable.
// Returns libcurl's result for the transfer; sets stopped when it was cut short.
CURLcode RunTransfer(CURLM* multi, CURL* easy, int stopFd, bool& stopped, std::string& failure) {
    MultiAttachment attachment(multi, easy);
    if (!attachment.Attached()) {
        failure = "could not start the request";
        return CURLE_FAILED_INIT;
    }
    for (;;) {
        int running = 0;
        CURLMcode rc = curl_multi_perform(multi, &running);
        if (rc != CURLM_OK) {
            failure = curl_multi_strerror(rc);
            return CURLE_FAILED_INIT;
        }
        if (StopSignalled(stopFd)) {
            stopped = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (running == 0) {
            break;
        }
        curl_waitfd stopWait{stopFd, CURL_WAIT_POLLIN, 0};
        rc = curl_multi_poll(multi, stopFd >= 0 ? &stopWait : nullptr, stopFd >= 0 ? 1u : 0u,
                             kPollCapMs, nullptr);
        if (rc != CURLM_OK) {
            failure = curl_multi_strerror(rc);
            return CURLE_FAILED_INIT;
        }
    }
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            result = message->data.result;
        }
    }
    return result;
}

} // namespace

void EnsureHttpClientInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpOutcome PerformHttpRequest(const std::string& url, const HttpRequestOptions& options) {
    HttpOutcome outcome;
    outcome.lastUrl = url;
    if (StopSignalled(options.stopFd)) {
        outcome.kind = HttpOutcome::Kind::Stopped;
        outcome.message = "request stopped";
        return outcome;
    }
    EnsureHttpClientInitialised();
    SigpipeBlock sigpipeBlock;

    EasyHandle easy(curl_easy_init());
    MultiHandle multi(curl_multi_init());
    if (!easy || !multi) {
        outcome.message = "could not create an HTTP client";
        return outcome;
    }
    HeaderList headers;
    for (const std::string& line : options.requestHeaders) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            outcome.message = "out of memory for the request headers";
            return outcome;
        }
        static_cast<void>(headers.release());
        headers.reset(grown);
    }

    TransferState state;
    state.options = &options;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    ApplyCommonOptions(easy.get(), options, errorBuffer, state, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());

    bool stopped = false;
    std::string failure;
    const CURLcode result = RunTransfer(multi.get(), easy.get(), options.stopFd, stopped, failure);

    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) {
        status = state.responseStatus;
    }
    if (const char* effective = nullptr;
        curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr) {
        outcome.lastUrl = effective;
    }
    outcome.status = status;
    outcome.lastHeaderLines = std::move(state.responseLines);

    using Kind = HttpOutcome::Kind;
    if (stopped) {
        outcome.kind = Kind::Stopped;
        outcome.message = "request stopped";
    } else if (!failure.empty()) {
        outcome.kind = Kind::OtherError;
        outcome.message = failure;
    } else if (state.idleTimedOut) {
        outcome.kind = Kind::OtherError;
        // Worded as libcurl words its own low-speed failure: a wait for data is no
        // "timeout" to the URL check's reading of messages.
        outcome.message = "Operation too slow: nothing arrived for " +
                          std::to_string(options.ioTimeoutSeconds) + " s";
    } else if (state.refusedStatusLine) {
        outcome.kind = Kind::OtherError;
        outcome.message = "the answer is not HTTP: its status line does not begin with HTTP/";
    } else if (state.refusedStatus != 0) {
        outcome.kind = Kind::HttpError;
        outcome.status = state.refusedStatus;
        outcome.message = "unexpected response status " + std::to_string(state.refusedStatus);
    } else if (state.bodyWriteFailed || state.callbackFailed) {
        outcome.kind = Kind::OtherError;
        outcome.message = "the body could not be passed on";
    } else if (result == CURLE_OK) {
        if (Accepted(options, status)) {
            outcome.kind = Kind::Completed;
        } else {
            outcome.kind = Kind::HttpError;
            outcome.message = "unexpected response status " + std::to_string(status);
        }
    } else {
        outcome.kind = result == CURLE_TOO_MANY_REDIRECTS ? Kind::HttpError : Kind::OtherError;
        outcome.message = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
    }
    return outcome;
}

std::string ResolveRedirectTarget(const std::string& baseUrl, const std::string& location) {
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, baseUrl.c_str(), 0) != CURLUE_OK ||
        curl_url_set(handle.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
        return location;
    }
    char* resolved = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK ||
        resolved == nullptr) {
        return location;
    }
    std::string result(resolved);
    curl_free(resolved);
    return result;
}
