// The reader and the URL check on input that needs no server: bad URLs, a null body
// target, stopping a reader that never ran. A loopback socket of the test's own shows
// that no request is made.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <string>
#include <thread>

#include "ovra_httpgetthread.h"
#include "reader_test_util.h"

namespace {

using namespace readertest;
using std::chrono::milliseconds;

// A loopback listener that only counts the connections made to it.
class CountingListener {
public:
    // The address keeps port 0, so the kernel picks a free port, and getsockname reads the choice
    // back into the same struct for Url(). A failed step is reported as a test failure, not
    // thrown: port_ then stays 0, and a descriptor that was already opened is still closed by the
    // destructor.
    CountingListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~CountingListener() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Nothing is accepted here. The kernel finishes the handshake itself and queues the connection
    // in the backlog, which makes the listening socket readable. This call takes nothing off the
    // queue, so one check after several URLs covers them together. A negative answer costs the
    // full wait of 100 ms.
    bool ConnectionWaiting() const {
        pollfd fd{fd_, POLLIN, 0};
        return poll(&fd, 1, 100) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port that refuses connections: bound once, then closed again.
int ClosedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The socket is bound but does not listen, and closing it gives the port up again. A connect
    // to the returned number is therefore refused at once, and the tests need not sit through a
    // connect time-out.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A name server on loopback that never answers, seen by this thread and the threads it
// starts only: a mount namespace of their own puts a resolv.conf naming it over the
// system's. Needs CAP_SYS_ADMIN; Reason() says why it could not be set up.
class SilentNameServer {
public:
    // Each step rests on the one before: own namespace, private mounts, bound socket, file, and
    // last the mount that makes resolvers read the file. A failure stops there with its text in
    // reason_, and the members record how far it got, so the destructor undoes just that much. An
    // empty reason_ means the whole set-up worked.
    SilentNameServer() {
        if (unshare(CLONE_NEWNS) != 0) {
            reason_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        // The mounts copied into a new namespace can still share propagation with the ones they
        // came from. Unless the tree is made private first, the bind mount below could spread to
        // the rest of the system.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason_ = std::string("making / private: ") + std::strerror(errno);
            return;
        }
        // Bound but not read from, so queries are queued and get no answer. With no socket on the
        // port they would be refused, and the lookup would fail instead of waiting.
        socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(kAddress);
        if (socket_ < 0 ||
            bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            reason_ = std::string("binding 127.0.0.77:53: ") + std::strerror(errno);
            return;
        }
        char folder[] = "/tmp/lorvane-resolv.XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            reason_ = "no temporary folder";
            return;
        }
        file_ = std::string(folder) + "/resolv.conf";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is mounted.
        std::ofstream(file_) << "nameserver 127.0.0.77\n";
        if (mount(file_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            reason_ = std::string("binding over /etc/resolv.conf: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    // The mount goes before the file behind it is removed, and the folder follows the file because
    // rmdir takes only an empty one. file_ is set only after mkdtemp has succeeded, so cutting it
    // at its last slash gives the folder.
    ~SilentNameServer() {
        if (mounted_) {
            umount("/etc/resolv.conf");
        }
        if (!file_.empty()) {
            std::remove(file_.c_str());
            rmdir(file_.substr(0, file_.rfind('/')).c_str());
        }
        if (socket_ >= 0) {
            close(socket_); // the resolver's later queries are refused and end it
        }
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    const std::string& Reason() const { return reason_; }

private:
    // Kept in host byte order, hence the htonl at the bind: 0x7f is 127 and 0x4d is 77. The
    // nameserver line written to the file must name the same address.
    static constexpr std::uint32_t kAddress = 0x7f00004d; // 127.0.0.77
    int socket_ = -1;
    std::string file_;
    bool mounted_ = false;
    std::string reason_;
};

TEST(ReaderBadInput, EmptyOrBlankUrlEndsAtOnceWithoutARequest) {
    CountingListener listener;
    // The last three lead to the listener and would be good URLs but for a blank inside, before or
    // after them. A request for one of these would show up as a waiting connection.
    const std::string urls[] = {
        "",
        " ",
        listener.Url("/a b.mp3"),
        " " + listener.Url("/x.mp3"),
        listener.Url("/x.mp3") + " ",
    };
    for (const std::string& url : urls) {
        ReaderPipe pipe;
        ASSERT_TRUE(pipe.Ok());
        TThreadHttpGetter reader(url, pipe.write.get());
        reader.IcyWanted = true;
        reader.Start();
        EXPECT_TRUE(WaitUntil([&] { return !reader.ReaderActive.load(); }, milliseconds(2000)))
            << "'" << url << "'";
        EXPECT_EQ(reader.DetectedFormat.load(), StreamFormat::Unknown) << "'" << url << "'";
        std::string body;
        EXPECT_TRUE(pipe.ReadToEnd(&body, milliseconds(2000))) << "the write end stays open";
        EXPECT_TRUE(body.empty());
        EXPECT_EQ(reader.ContentTypeHeader(), "");
        EXPECT_EQ(reader.NameHeader(), "");
    }
    EXPECT_FALSE(listener.ConnectionWaiting());
}

TEST(ReaderBadInput, UnreachableServerGivesTheUrlsFormatAndEnds) {
    // The probe fails, so the format comes from the URL; the GET fails as well.
    const std::string base = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    // The match on the name is case-sensitive, so /LIVE.MP3 does not count as MP3. Opus is the
    // result when neither of the other two matches, as /live shows.
    const struct {
        std::string path;
        StreamFormat format;
    } cases[] = {{"/live.aac", StreamFormat::Aac},
                 {"/live.mp3", StreamFormat::Mp3},
                 {"/LIVE.MP3", StreamFormat::Opus},
                 {"/live", StreamFormat::Opus}};
    for (const auto& c : cases) {
        ReaderPipe pipe;
        TThreadHttpGetter reader(base + c.path, pipe.write.get());
        reader.Start();
        EXPECT_TRUE(WaitUntil([&] { return !reader.ReaderActive.load(); }, milliseconds(5000)));
        EXPECT_EQ(reader.DetectedFormat.load(), c.format) << c.path;
        std::string body;
        EXPECT_TRUE(pipe.ReadToEnd(&body, milliseconds(2000)));
        EXPECT_TRUE(body.empty());
    }
}

TEST(ReaderBadInput, NullBodyTargetStillDetectsAndEnds) {
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/station.aac";
    TThreadHttpGetter reader(url, nullptr);
    reader.IcyWanted = true;
    reader.Start();
    EXPECT_TRUE(WaitUntil([&] { return !reader.ReaderActive.load(); }, milliseconds(5000)));
    EXPECT_EQ(reader.DetectedFormat.load(), StreamFormat::Aac);
    reader.StopReading();
}

TEST(ReaderBadInput, UrlsThatAreNoUrlsEndWithoutCrashing) {
    const std::string port = std::to_string(ClosedLoopbackPort());
    // The 13 in the last entry counts the zero byte: 4 characters for /nul, 1 for the zero, 8 for
    // byte.mp3. Without a length the string would end at /nul. In the entry with control
    // characters the dot ends the hex escape, since it is no hex digit.
    const std::string urls[] = {
        "not a url",
        "127.0.0.1:" + port + "/x.mp3",
        "http://",
        "http://127.0.0.1:" + port + "/\x01\x02.mp3",
        "http://127.0.0.1:" + port + "/" + std::string(100000, 'a') + ".aac",
        "http://[::1:" + port + "/x.mp3",
        "file:///etc/passwd",
        "http://127.0.0.1:" + port + std::string("/nul\0byte.mp3", 13),
    };
    for (const std::string& url : urls) {
        ReaderPipe pipe;
        TThreadHttpGetter reader(url, pipe.write.get());
        reader.Start();
        EXPECT_TRUE(WaitUntil([&] { return !reader.ReaderActive.load(); }, milliseconds(6000)))
            << url.substr(0, 60);
        std::string body;
        EXPECT_TRUE(pipe.ReadToEnd(&body, milliseconds(2000)));
        EXPECT_TRUE(body.empty()) << url.substr(0, 60);
    }
}

TEST(ReaderStop, ReaderThatNeverStartedStopsAtOnce) {
    ReaderPipe pipe;
    TThreadHttpGetter reader("http://127.0.0.1:1/x.mp3", pipe.write.get());
    EXPECT_LT(TimeOf([&] { reader.StopReading(); }).count(), 1000);
    EXPECT_LT(TimeOf([&] { reader.StopReading(); }).count(), 1000);
    // A start after the stop makes no request and ends.
    reader.Start();
    EXPECT_TRUE(WaitUntil([&] { return !reader.ReaderActive.load(); }, milliseconds(2000)));
    EXPECT_EQ(reader.DetectedFormat.load(), StreamFormat::Unknown);
}

TEST(ReaderStop, EndsAReaderWaitingForItsNameToResolve) {
    // Must come before the reader is started, because only threads started after the namespace
    // change see the replaced resolv.conf. Being declared first, it is also destroyed last, when
    // the reader is gone.
    SilentNameServer nameServer;
    if (!nameServer.Reason().empty()) {
        GTEST_SKIP() << "no private name server: " << nameServer.Reason();
    }
    ReaderPipe pipe;
    TThreadHttpGetter reader("http://station.slow-dns.invalid/x.mp3", pipe.write.get());
    reader.Start();
    std::this_thread::sleep_for(milliseconds(500));
    // Guards the measurement below: had the lookup failed at once, a quick stop would prove
    // nothing.
    ASSERT_TRUE(reader.ReaderActive.load()) << "the name did not wait for its server";
    EXPECT_LT(TimeOf([&] { reader.StopReading(); }).count(), 1000);
    EXPECT_FALSE(reader.ReaderActive.load());
}

TEST(ReaderStop, DestroyingAnUnstartedReaderDoesNotHang) {
    for (int i = 0; i < 50; ++i) {
        // Neither Start() nor StopReading() is called, so the destructor alone has to cope with a
        // reader that never ran.
        TThreadHttpGetter reader("http://127.0.0.1:1/x.mp3", nullptr);
    }
}

TEST(UrlCheckOffline, NonHttpUrlsGiveOneWithoutARequest) {
    CountingListener listener;
    // Url("") ends in the port, so cutting off the fixed front leaves only its digits, such as
    // 40123.
    const std::string port = listener.Url("").substr(std::string("http://127.0.0.1:").size());
    // The entry with the leading blank shows that the scheme is compared from the very first
    // character, and "htt" is shorter than the four letters looked at.
    const std::string urls[] = {
        "",
        "ftp://127.0.0.1:" + port + "/x.mp3",
        " http://127.0.0.1:" + port + "/x.mp3",
        "file:///etc/passwd",
        "htt",
        "127.0.0.1:" + port + "/x.mp3",
    };
    for (const std::string& url : urls) {
        EXPECT_EQ(CheckStreamUrl(url), 1) << "'" << url << "'";
    }
    EXPECT_FALSE(listener.ConnectionWaiting());
}

TEST(UrlCheckOffline, SchemeTestIgnoresCaseAndLooksAtFourLettersOnly) {
    const std::string port = std::to_string(ClosedLoopbackPort());
    // These pass the scheme test and then fail to connect (5) or are refused by the
    // client (5): either way not 1.
    const std::string urls[] = {
        "HTTP://127.0.0.1:" + port + "/x.mp3",
        "Https://127.0.0.1:" + port + "/x.mp3",
        "httpx://127.0.0.1:" + port + "/x.mp3",
        "http://127.0.0.1:" + port + "/a b",
        "http://",
    };
    for (const std::string& url : urls) {
        EXPECT_EQ(CheckStreamUrl(url), 5) << "'" << url << "'";
    }
}

TEST(UrlCheckOffline, CallsOnSeveralThreadsDoNotInterfere) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x";
    std::vector<std::thread> threads;
    std::atomic<int> fives{0};
    // Eight threads make five calls each, so a total of 40 means that no call gave another result.
    // The counter is atomic because the threads raise it concurrently. It and url are captured by
    // reference, which holds because the joins below come before the end of their scope.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 5; ++j) {
                if (CheckStreamUrl(url) == 5) {
                    ++fives;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(fives.load(), 40);
}

} // namespace
