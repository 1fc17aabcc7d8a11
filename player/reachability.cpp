#include "reachability.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::int32_t kTimeoutPerAddressSeconds = 3;

// Each provider's second address comes after the others, so that one provider's outage
// costs a single time-out before another provider is asked.
const char* const kPublicResolvers[] = {
    "1.1.1.1",        // Cloudflare
    "8.8.8.8",        // Google Public DNS
    "9.9.9.9",        // Quad9
    "208.67.222.222", // OpenDNS
    "1.0.0.1",        // Cloudflare, second address
    "8.8.4.4",        // Google Public DNS, second address
};

// Owns a socket descriptor and closes it on every path out.
class SocketDescriptor {
public:
    explicit SocketDescriptor(int fd) : fd_(fd) {}
    ~SocketDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SocketDescriptor(const SocketDescriptor&) = delete;
    SocketDescriptor& operator=(const SocketDescriptor&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }

private:
    int fd_;
};

struct ProbeTarget {
    std::string address;
    std::uint16_t port = 0;
};

// "ip" or "ip:port"; nothing when the port part is not a number from 1 to 65535.
std::optional<ProbeTarget> ParseEntry(const std::string& entry, std::uint16_t defaultPort) {
    const std::size_t colonAt = entry.rfind(':');
    if (colonAt == std::string::npos) {
        return ProbeTarget{entry, defaultPort};
    }
    const char* first = entry.data() + colonAt + 1;
    const char* last = entry.data() + entry.size();
    unsigned port = 0;
    const auto [end, error] = std::from_chars(first, last, port);
    if (first == last || error != std::errc() || end != last || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return ProbeTarget{entry.substr(0, colonAt), static_cast<std::uint16_t>(port)};
}

std::string TrimBlanks(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

} // namespace

bool testtcpconnect(const std::string& address, std::uint16_t port, std::int32_t timeoutSeconds) {
    const SocketDescriptor socketFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socketFd.Valid()) {
        return false;
    }
    // A failure here leaves the system's own connect time-out; it is not an error.
    const timeval timeout{timeoutSeconds, 0};
    setsockopt(socketFd.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        return false;
    }
    return connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
}

bool testanyconnect(const std::vector<std::string>& addresses, std::uint16_t port) {
    for (const std::string& entry : addresses) {
        const std::optional<ProbeTarget> target = ParseEntry(entry, port);
        if (target && testtcpconnect(target->address, target->port, kTimeoutPerAddressSeconds)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> ResolverAddresses() {
    const char* configured = std::getenv("LORVANE_PROBE_ADDRESSES");
    if (configured == nullptr) {
        return {std::begin(kPublicResolvers), std::end(kPublicResolvers)};
    }
    std::vector<std::string> addresses;
    const std::string list = configured;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t commaAt = list.find(',', begin);
        std::string entry = TrimBlanks(list.substr(begin, commaAt - begin));
        if (!entry.empty()) {
            addresses.push_back(std::move(entry));
        }
        if (commaAt == std::string::npos) {
            return addresses;
        }
        begin = commaAt + 1;
    }
}
