#pragma once
// The web stream reader and the URL check, on libcurl.
//
// TThreadHttpGetter fetches one HTTP(S) audio stream on a thread of its own: a HEAD
// probe keeps six station headers and decides the format, then a GET copies the body,
// as it arrives, into the write end of the owning input's pipe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pipe_stream.h"
#include "platform/thread.h"

// The reader's format codes (the procedural interface reports them one lower).
enum class StreamFormat : std::int32_t {
    Unknown = 0,
    Mp3 = 1,
    Opus = 2,
    Aac = 3,
};

class TThreadHttpGetter {
public:
    // Created suspended: IcyWanted false, ReaderActive true, DetectedFormat Unknown.
    // bodyTarget is not owned; it may be null (the reader then probes and ends).
    TThreadHttpGetter(const std::string& url, PipeWriteStream* bodyTarget);
    ~TThreadHttpGetter(); // calls StopReading
    TThreadHttpGetter(const TThreadHttpGetter&) = delete;
    TThreadHttpGetter& operator=(const TThreadHttpGetter&) = delete;

    // Owner thread: set IcyWanted, then Start.
    void Start();
    // Any thread but the reader's own: ends the transfer at once (also a blocked connect,
    // receive or pipe write) and returns when the reader thread has ended. Nothing is
    // written into BodyTarget after it returns. A second call returns at once.
    void StopReading();

    // Fields written by the reader thread only; safe to read from any thread. The header
    // values are complete before DetectedFormat is seen known (release/acquire).
    PipeWriteStream* const BodyTarget;
    const std::string TargetUrl;
    std::atomic<std::int64_t> IcyMetaInt{0};
    std::atomic<bool> ReaderActive{true};
    std::atomic<bool> IcyWanted{false}; // written by the owner before Start
    std::atomic<StreamFormat> DetectedFormat{StreamFormat::Unknown};
    // Optional; raised on the main thread (through the cross-thread call queue) when a
    // positive IcyMetaInt arrives. Set before Start.
    std::function<void(TThreadHttpGetter&)> OnIcyInterval;

    // Header values of the HEAD probe, lower case (copies; safe from any thread).
    std::string ContentTypeHeader() const;
    std::string AudioInfoHeader() const;
    std::string DescriptionHeader() const;
    std::string GenreHeader() const;
    std::string NameHeader() const;
    std::string UrlHeader() const;

    // Handler of the response-header event (reader thread): takes icy-metaint from the
    // header lines of the response just read.
    void HandleResponseHeaders(const std::vector<std::string>& headerLines);
    // Main thread: calls OnIcyInterval when it is set.
    void NotifyIcyInterval();

    struct Impl;

private:
    void Execute();

    std::unique_ptr<Impl> impl_;
    PlatformThread thread_;
};

// The redirect target of a response: the text after the first "location:" found in a
// header line (compared in lower case, so Content-Location matches too), trimmed.
std::string FindLocationHeader(const std::vector<std::string>& headerLines);

// The value of header `name` from the header lines (first match, name compared without
// regard to case), everything after the first colon as received, lower-cased.
std::string HeaderValueLowerCase(const std::vector<std::string>& headerLines,
                                 const std::string& name);

// The icy-metaint of a response's header lines: the last matching line wins; 0 when none
// matches or its value is not a number.
std::int64_t ParseIcyMetaInt(const std::vector<std::string>& headerLines);

// The stream format from the probe's content type, the station name and the URL (never
// Unknown: Opus when nothing else matches). contentType and name are already lower case.
StreamFormat DetectStreamFormat(const std::string& contentType, const std::string& name,
                                const std::string& url);

// UrlCheckResult: 0 answers, 1 not http(s), 2 time-out, 3 host not resolvable,
// 4 redirect problem, 5 other failure, anything else the HTTP status.
std::int32_t CheckStreamUrl(const std::string& url);
