// Loopback ports that misbehave at the TCP level: one whose connects hang, one that refuses.

#include "support/test_env.h"
#include "support/unique_fd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace testenv {

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

enum class ConnectOutcome { Connected, Refused, Pending, Failed };

// Starts a non-blocking connect and waits up to waitMs for its outcome; the socket stays
// open in fd (a pending connect keeps trying).
ConnectOutcome TryConnect(int port, int waitMs, detail::UniqueFd& fd) {
    fd.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        return ConnectOutcome::Failed;
    }
    const sockaddr_in address = Loopback(port);
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return ConnectOutcome::Connected;
    }
    if (errno == ECONNREFUSED) {
        return ConnectOutcome::Refused;
    }
    if (errno != EINPROGRESS) {
        return ConnectOutcome::Failed;
    }
    pollfd waiter{fd.Get(), POLLOUT, 0};
    if (poll(&waiter, 1, waitMs) != 1) {
        return ConnectOutcome::Pending;
    }
    int soError = 0;
    socklen_t length = sizeof soError;
    getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &length);
    if (soError == 0) {
        return ConnectOutcome::Connected;
    }
    return soError == ECONNREFUSED ? ConnectOutcome::Refused : ConnectOutcome::Failed;
}

} // namespace

HangingListener::HangingListener() {
    detail::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (!listener.Valid() ||
        bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.Get(), 0) != 0 ||
        getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "hanging listener: cannot listen on loopback";
        return;
    }
    port_ = ntohs(address.sin_port);
    // Fill the accept queue with connections nobody accepts, until a connect stays
    // pending: from then on the kernel drops every new SYN to this port.
    for (int attempt = 0; attempt < 64; ++attempt) {
        detail::UniqueFd filler;
        const ConnectOutcome outcome = TryConnect(port_, 500, filler);
        if (outcome == ConnectOutcome::Failed || outcome == ConnectOutcome::Refused) {
            break;
        }
        fillers_.push_back(filler.Release());
        if (outcome == ConnectOutcome::Pending) {
            listenFd_ = listener.Release();
            return;
        }
    }
    ADD_FAILURE() << "hanging listener: connects to port " << port_ << " did not start to hang";
    listenFd_ = listener.Release();
}

HangingListener::~HangingListener() {
    for (const int fd : fillers_) {
        close(fd);
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
}

int RefusedPort() {
    // Privileged ports below 1024 that nothing listens on: no test server binds one (they
    // all ask for port 0), so the answer stays a refusal for the whole test.
    for (int port = 1; port < 1024; ++port) {
        detail::UniqueFd probe;
        if (TryConnect(port, 500, probe) == ConnectOutcome::Refused) {
            return port;
        }
    }
    ADD_FAILURE() << "no refusing loopback port found";
    return 0;
}

} // namespace testenv
