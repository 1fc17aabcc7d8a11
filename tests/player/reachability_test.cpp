// The reachability probe against loopback listeners of the test's own. No address outside
// 127.0.0.0/8 is ever connected to: the lists all come from the test, never the defaults.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "player/support/scoped_env.h"
#include "reachability.h"
#include "support/test_env.h"
#include "support/unique_fd.h"

namespace {

// A loopback listener that never accepts by itself: connections wait in its queue, so the
// test can count how many reached it.
class Listener {
public:
    explicit Listener(const char* address = "127.0.0.1") {
        fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        inet_pton(AF_INET, address, &bound.sin_addr);
        socklen_t length = sizeof bound;
        if (!fd_.Valid() || bind(fd_.Get(), reinterpret_cast<sockaddr*>(&bound), length) != 0 ||
            listen(fd_.Get(), 16) != 0 ||
            getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
            ADD_FAILURE() << "cannot listen on " << address;
            return;
        }
        port_ = ntohs(bound.sin_port);
    }
    std::uint16_t Port() const { return port_; }

    // Takes every connection that has arrived so far.
    int AcceptAll() {
        int count = 0;
        for (;;) {
            const int fd = accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return count;
            }
            close(fd);
            ++count;
        }
    }

private:
    testenv::detail::UniqueFd fd_;
    std::uint16_t port_ = 0;
};

std::string At(std::uint16_t port, const char* address = "127.0.0.1") {
    return std::string(address) + ":" + std::to_string(port);
}

// Replaces the resolver list for one scope.
class ProbeAddresses : public playertest::ScopedEnv {
public:
    explicit ProbeAddresses(const char* value) : ScopedEnv("LORVANE_PROBE_ADDRESSES", value) {}
};

TEST(Reachability, SingleConnect) {
    Listener listener;
    const std::uint16_t refused = static_cast<std::uint16_t>(testenv::RefusedPort());
    EXPECT_TRUE(testtcpconnect("127.0.0.1", listener.Port(), 3));
    EXPECT_EQ(listener.AcceptAll(), 1);
    EXPECT_FALSE(testtcpconnect("127.0.0.1", refused, 3));
    for (const char* bad : {"", "localhost", "127.0.0.256", "127.1", " 127.0.0.1", "::1"}) {
        EXPECT_FALSE(testtcpconnect(bad, listener.Port(), 3)) << "'" << bad << "'";
    }
    EXPECT_EQ(listener.AcceptAll(), 0);
}

TEST(Reachability, FirstAnsweringAddressEndsTheProbe) {
    Listener first;
    Listener second("127.0.0.2");
    EXPECT_TRUE(testanyconnect({At(first.Port()), At(second.Port(), "127.0.0.2")}, 53));
    EXPECT_EQ(first.AcceptAll(), 1);
    EXPECT_EQ(second.AcceptAll(), 0);
}

TEST(Reachability, FailuresAreSkippedInOrder) {
    Listener answering;
    testenv::HangingListener hanging;
    ASSERT_NE(hanging.Port(), 0);
    const std::uint16_t refused = static_cast<std::uint16_t>(testenv::RefusedPort());
    // A refusal costs nothing; a connect that hangs costs its 3 s; text that is no address
    // fails without a connect. Each is followed by the next entry.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(testanyconnect({At(refused), "not an address", "127.0.0.1:99999",
                                "127.0.0.1:", At(static_cast<std::uint16_t>(hanging.Port())),
                                At(answering.Port())},
                               53));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(answering.AcceptAll(), 1);
    // The hanging entry's 3 s, and not much more: the probe blocks the window meanwhile.
    EXPECT_GE(took, std::chrono::milliseconds(2500));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
}

TEST(Reachability, PortOfAnEntryReplacesTheArgument) {
    Listener listener;
    const std::uint16_t refused = static_cast<std::uint16_t>(testenv::RefusedPort());
    EXPECT_TRUE(testanyconnect({At(listener.Port())}, refused));
    EXPECT_TRUE(testanyconnect({"127.0.0.1"}, listener.Port()));
    EXPECT_FALSE(testanyconnect({At(refused)}, listener.Port()));
    EXPECT_EQ(listener.AcceptAll(), 2);
}

TEST(Reachability, AllFailingOrNoneGivesFalse) {
    const std::uint16_t refused = static_cast<std::uint16_t>(testenv::RefusedPort());
    EXPECT_FALSE(testanyconnect({At(refused), At(refused, "127.0.0.2"), "bad"}, 53));
    EXPECT_FALSE(testanyconnect({}, 53));
}

TEST(Reachability, EnvironmentReplacesTheResolverList) {
    {
        const ProbeAddresses set(" 127.0.0.1:5353, 127.0.0.2 ,,127.0.0.3:53,");
        EXPECT_EQ(ResolverAddresses(),
                  (std::vector<std::string>{"127.0.0.1:5353", "127.0.0.2", "127.0.0.3:53"}));
    }
    {
        const ProbeAddresses set("");
        EXPECT_TRUE(ResolverAddresses().empty());
    }
    Listener listener;
    const std::string list =
        At(static_cast<std::uint16_t>(testenv::RefusedPort())) + "," + At(listener.Port());
    const ProbeAddresses set(list.c_str());
    EXPECT_TRUE(testanyconnect(ResolverAddresses(), 53));
    EXPECT_EQ(listener.AcceptAll(), 1);
}

} // namespace
