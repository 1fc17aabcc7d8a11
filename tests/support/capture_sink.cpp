// A PulseAudio pipe sink per test, drained into memory by a thread of its own.

#include "support/process.h"
#include "support/test_env.h"
#include "support/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace testenv {

// Records what a test plays: a PulseAudio pipe sink writes raw PCM into a fifo, and a reader
// thread turns it into 16-bit samples that the test copies out or clears. Construction goes from
// temporary folder to module, fifo, thread and PULSE_SINK, and destruction undoes it. The mutex
// covers the data that the reader shares with the test. PULSE_SINK belongs to the whole process,
// so sinks whose lifetimes overlap must be destroyed in reverse order.
struct CaptureSink::Impl {
    std::string dir;
    std::string fifoPath;
    std::string sinkName;
    std::optional<std::string> previousPulseSink;
    detail::UniqueFd fifo;
    detail::UniqueFd stopEvent;
    std::thread reader;

    mutable std::mutex mutex; // guards samples and pending
    std::vector<std::int16_t> samples;
    std::string pending; // bytes of a frame not yet complete

    // Reader thread: appends whole stereo frames until the sink closes the fifo or a stop.
    void Drain() {
        constexpr std::size_t kFrameBytes = 4;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            pollfd waiters[2] = {{fifo.Get(), POLLIN, 0}, {stopEvent.Get(), POLLIN, 0}};
            if (poll(waiters, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // The stop event is checked before the audio, so a stop ends the thread even while the
            // fifo still has data; what is unread then is dropped.
            if ((waiters[1].revents & POLLIN) != 0) {
                return;
            }
            const ssize_t n = read(fifo.Get(), buffer.data(), buffer.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (n <= 0) {
                return; // the module is gone
            }
            std::lock_guard<std::mutex> lock(mutex);
            pending.append(buffer.data(), static_cast<std::size_t>(n));
            // A read may end inside a frame, so whole frames move on and the rest waits in
            // pending. Of 10 bytes, 8 become four samples (two per channel) and 2 stay.
            const std::size_t whole = pending.size() / kFrameBytes * kFrameBytes;
            const std::size_t oldSize = samples.size();
            samples.resize(oldSize + whole / 2);
            std::memcpy(samples.data() + oldSize, pending.data(), whole);
            pending.erase(0, whole);
        }
    }
};

CaptureSink::CaptureSink() : impl_(new Impl) {
    static std::atomic<int> counter{0};
    impl_->dir = detail::MakeTempDir("lorvane-capture-");
    impl_->fifoPath = impl_->dir + "/capture.fifo";
    // Process id and counter keep sink names distinct: process 4321 gets lorvane_capture_4321_0,
    // then lorvane_capture_4321_1.
    impl_->sinkName =
        "lorvane_capture_" + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
    std::string output;
    const int status =
        RunProcess({"pactl", "load-module", "module-pipe-sink", "sink_name=" + impl_->sinkName,
                    "file=" + impl_->fifoPath, "format=s16le", "rate=44100", "channels=2",
                    "use_system_clock_for_timing=yes"},
                   &output);
    if (status != 0) {
        ADD_FAILURE() << "capture sink: pactl load-module failed (is PulseAudio running?)";
        return;
    }
    moduleIndex_ = std::atoi(output.c_str());
    // The sink holds its end of the fifo open for reading and writing, so this open
    // never waits and reads see end of file only once the module is unloaded.
    impl_->fifo.Reset(open(impl_->fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    impl_->stopEvent.Reset(eventfd(0, EFD_CLOEXEC));
    if (!impl_->fifo.Valid() || !impl_->stopEvent.Valid()) {
        ADD_FAILURE() << "capture sink: cannot open " << impl_->fifoPath;
        RunProcess({"pactl", "unload-module", std::to_string(moduleIndex_)});
        // With -1 here the destructor neither unloads the module again nor touches PULSE_SINK,
        // which is not set yet.
        moduleIndex_ = -1;
        return;
    }
    impl_->reader = std::thread([impl = impl_] { impl->Drain(); });
    if (const char* previous = std::getenv("PULSE_SINK")) {
        impl_->previousPulseSink = previous;
    }
    setenv("PULSE_SINK", impl_->sinkName.c_str(), 1);
}

CaptureSink::~CaptureSink() {
    if (moduleIndex_ >= 0) {
        if (impl_->previousPulseSink) {
            setenv("PULSE_SINK", impl_->previousPulseSink->c_str(), 1);
        } else {
            unsetenv("PULSE_SINK");
        }
        RunProcess({"pactl", "unload-module", std::to_string(moduleIndex_)});
    }
    if (impl_->reader.joinable()) {
        // An eventfd takes writes of exactly eight bytes. The reader never reads the value back,
        // so the event stays signalled until the thread sees it.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(impl_->stopEvent.Get(), &one, sizeof one);
        impl_->reader.join();
    }
    impl_->fifo.Reset();
    unlink(impl_->fifoPath.c_str());
    rmdir(impl_->dir.c_str());
    delete impl_;
}

std::vector<std::int16_t> CaptureSink::Samples() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->samples;
}

void CaptureSink::Clear() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The bytes in pending must stay: they begin a frame whose rest is still to come, and without
    // them later samples would be split at the wrong byte.
    impl_->samples.clear();
}

} // namespace testenv
