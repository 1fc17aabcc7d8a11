// The web stream reader: a HEAD probe for the station headers and the format, then a GET
// whose body goes into the input's pipe as it arrives.

#include "ovra_httpgetthread.h"

#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "http/http_client.h"
#include "platform/call_queue.h"

namespace {

constexpr long kReaderMaxRedirects = 16;

const std::vector<long> kProbeAcceptedStatuses{200, 204, 301, 302, 303, 307, 308};
const std::vector<long> kStreamAcceptedStatuses{200};

// The reader thread is ours: a write into a pipe or socket whose peer has gone must
// fail with EPIPE there, not end the process.
void BlockSigpipeOnThisThread() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
}

} // namespace

struct TThreadHttpGetter::Impl {
    // Written once by StopReading (any thread); becomes readable and stays so, which
    // wakes the transfer's poll and a pipe write waiting for room. -1 when none could
    // be made: the run then does not start a transfer it could not stop.
    int stopFd = -1;
    std::atomic<bool> stopRequested{false};
    // Serialises StopReading's join, which may be called from two threads at once.
    std::mutex joinMutex;

    // Written by the reader thread before DetectedFormat, read by any thread.
    mutable std::mutex headerMutex;
    std::string contentType;
    std::string audioInfo;
    std::string description;
    std::string genre;
    std::string name;
    std::string url;

    Impl() : stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Impl() {
        if (stopFd >= 0) {
            close(stopFd);
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    bool StopRequested() const { return stopRequested.load(std::memory_order_acquire); }

    std::string Copy(const std::string& value) const {
        std::lock_guard<std::mutex> lock(headerMutex);
        return value;
    }
};

TThreadHttpGetter::TThreadHttpGetter(const std::string& url, PipeWriteStream* bodyTarget)
    : BodyTarget(bodyTarget), TargetUrl(url), impl_(std::make_unique<Impl>()),
      thread_([this] { Execute(); }) {}

TThreadHttpGetter::~TThreadHttpGetter() {
    StopReading();
}

void TThreadHttpGetter::Start() {
    if (!thread_.Start()) {
        // No thread, no run: the owner polling ReaderActive sees the end at once.
        if (BodyTarget != nullptr) {
            BodyTarget->Close();
        }
        ReaderActive.store(false, std::memory_order_release);
    }
}

void TThreadHttpGetter::StopReading() {
    if (thread_.IsCurrentThread()) {
        return; // the run ends on its own; joining itself would deadlock
    }
    if (!impl_->stopRequested.exchange(true, std::memory_order_acq_rel) && impl_->stopFd >= 0) {
        const std::uint64_t one = 1;
        // Only fails when the counter would overflow, which one write cannot do.
        static_cast<void>(write(impl_->stopFd, &one, sizeof one));
    }
    std::lock_guard<std::mutex> lock(impl_->joinMutex);
    thread_.Join();
}

std::string TThreadHttpGetter::ContentTypeHeader() const {
    return impl_->Copy(impl_->contentType);
}
std::string TThreadHttpGetter::AudioInfoHeader() const {
    return impl_->Copy(impl_->audioInfo);
}
std::string TThreadHttpGetter::DescriptionHeader() const {
    return impl_->Copy(impl_->description);
}
std::string TThreadHttpGetter::GenreHeader() const {
    return impl_->Copy(impl_->genre);
}
std::string TThreadHttpGetter::NameHeader() const {
    return impl_->Copy(impl_->name);
}
std::string TThreadHttpGetter::UrlHeader() const {
    return impl_->Copy(impl_->url);
}

void TThreadHttpGetter::HandleResponseHeaders(const std::vector<std::string>& headerLines) {
    const std::int64_t interval = ParseIcyMetaInt(headerLines);
    IcyMetaInt.store(interval, std::memory_order_relaxed);
    if (interval > 0 && OnIcyInterval) {
        RunOnMainThreadAndWait([this] { NotifyIcyInterval(); });
    }
}

void TThreadHttpGetter::NotifyIcyInterval() {
    if (OnIcyInterval) {
        OnIcyInterval(*this);
    }
}

void TThreadHttpGetter::Execute() {
    BlockSigpipeOnThisThread();
    // Every way out closes the pipe's write end, so that the decoders' reads see the
    // end of the stream, and then reports the end of the run.
    struct RunEnd {
        TThreadHttpGetter& reader;
        ~RunEnd() {
            if (reader.BodyTarget != nullptr) {
                reader.BodyTarget->Close();
            }
            reader.ReaderActive.store(false, std::memory_order_release);
        }
    } runEnd{*this};

    if (TargetUrl.empty() || TargetUrl.find(' ') != std::string::npos) {
        return;
    }
    if (impl_->stopFd < 0 || impl_->StopRequested()) {
        return;
    }
    EnsureHttpClientInitialised();

    HttpRequestOptions probe;
    probe.method = HttpMethod::Head;
    probe.maxRedirects = kReaderMaxRedirects;
    probe.acceptedStatuses = kProbeAcceptedStatuses;
    probe.stopFd = impl_->stopFd;
    const HttpOutcome probed = PerformHttpRequest(TargetUrl, probe);

    StreamFormat format = StreamFormat::Unknown;
    if (probed.kind == HttpOutcome::Kind::Completed && !probed.lastHeaderLines.empty()) {
        const auto& lines = probed.lastHeaderLines;
        std::string contentType = HeaderValueLowerCase(lines, "Content-Type");
        std::string name = HeaderValueLowerCase(lines, "icy-name");
        if (!contentType.empty()) {
            format = DetectStreamFormat(contentType, name, TargetUrl);
        }
        std::lock_guard<std::mutex> lock(impl_->headerMutex);
        impl_->contentType = std::move(contentType);
        impl_->audioInfo = HeaderValueLowerCase(lines, "ice-audio-info");
        impl_->description = HeaderValueLowerCase(lines, "icy-description");
        impl_->genre = HeaderValueLowerCase(lines, "icy-genre");
        impl_->name = std::move(name);
        impl_->url = HeaderValueLowerCase(lines, "icy-url");
    } else {
        format = DetectStreamFormat({}, {}, TargetUrl);
    }
    if (format == StreamFormat::Unknown) {
        return; // headers, but no Content-Type: nothing to decide the stream by
    }
    DetectedFormat.store(format, std::memory_order_release);

    if (BodyTarget == nullptr || impl_->StopRequested()) {
        return;
    }
    HttpRequestOptions stream;
    stream.method = HttpMethod::Get;
    stream.maxRedirects = kReaderMaxRedirects;
    stream.acceptedStatuses = kStreamAcceptedStatuses;
    stream.stopFd = impl_->stopFd;
    if (IcyWanted.load(std::memory_order_acquire) && format == StreamFormat::Mp3) {
        stream.requestHeaders.push_back("icy-metadata: 1");
        stream.onResponseHeaders = [this](const std::vector<std::string>& lines) {
            HandleResponseHeaders(lines);
        };
    }
    stream.onBody = [this](const char* data, std::size_t size) {
        return !impl_->StopRequested() && BodyTarget->WriteAll(data, size, impl_->stopFd);
    };
    const HttpOutcome streamed = PerformHttpRequest(TargetUrl, stream);

    // A 302 chain that hit the redirect limit (or a 302 that could not be followed)
    // gets one more GET, to the last response's Location.
    if (streamed.kind != HttpOutcome::Kind::HttpError || streamed.status != 302) {
        return;
    }
    const std::string location = FindLocationHeader(streamed.lastHeaderLines);
    if (location.empty() || impl_->StopRequested()) {
        return;
    }
    PerformHttpRequest(ResolveRedirectTarget(streamed.lastUrl, location), stream);
}
