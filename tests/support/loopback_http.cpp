// A minimal HTTP/1.0 client over a plain socket, for checking the environment's servers
// without the code under test.

#include "support/test_env.h"
#include "support/unique_fd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

namespace testenv {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and stops at 0 once the deadline has passed: poll takes a
// negative timeout as no limit, so an overdue wait would otherwise block. With 0, poll still
// reports a socket that is ready at that moment.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects a non-blocking socket to 127.0.0.1:port before the deadline.
detail::UniqueFd ConnectLoopback(int port, Clock::time_point deadline, std::string& error) {
    detail::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        error = "socket failed";
        return {};
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            error = "connect failed";
            return {};
        }
        // The connect goes on in the background. Writability only says that the attempt has ended,
        // not how, so SO_ERROR is read afterwards to tell a connection from a failure.
        pollfd waiter{fd.Get(), POLLOUT, 0};
        if (poll(&waiter, 1, MillisecondsLeft(deadline)) != 1) {
            error = "connect timed out";
            return {};
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError != 0) {
            error = "connect failed";
            return {};
        }
    }
    // The socket stays non-blocking, so SendAll and the receive loop wait in poll, bounded by the
    // deadline, and not in send or recv.
    return fd;
}

// send may take only part of the data, so each round goes on from the bytes already sent. A full
// socket buffer makes the loop wait until there is room or the deadline passes; false can
// therefore mean that part of the data has gone out.
bool SendAll(int fd, const std::string& data, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the whole test process.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd waiter{fd, POLLOUT, 0};
            if (poll(&waiter, 1, MillisecondsLeft(deadline)) != 1) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Splits the head (status line and header lines, without the blank line) into response.
void ParseHead(const std::string& head, LoopbackResponse& response) {
    std::size_t start = 0;
    bool first = true;
    // The last line has no newline, so its end is set to head.size() and start then becomes
    // head.size() + 1, which ends the loop. "ICY 200 OK\r\nicy-br: 128" gives that status line and
    // the header ("icy-br", "128").
    while (start <= head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string::npos) {
            end = head.size();
        }
        std::string line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        start = end + 1;
        if (first) {
            response.statusLine = line;
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            // A line without a colon is kept whole as a name with an empty value, so a test can
            // still see what the server sent.
            response.headers.emplace_back(line, "");
            continue;
        }
        std::size_t valueStart = colon + 1;
        while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) {
            ++valueStart;
        }
        response.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
    }
}

} // namespace

std::string LoopbackResponse::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return "";
}

// Tells a header sent with an empty value from a missing one; Header returns "" for both.
bool LoopbackResponse::HasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return strcasecmp(header.first.c_str(), name.c_str()) == 0;
    });
}

LoopbackResponse LoopbackGet(int port, const std::string& pathAndQuery,
                             const std::vector<std::string>& headerLines, std::size_t maxBodyBytes,
                             std::chrono::milliseconds timeout) {
    LoopbackResponse response;
    // One deadline covers connecting, sending and receiving together, so a slow connect leaves
    // less time for the answer.
    const auto deadline = Clock::now() + timeout;
    detail::UniqueFd fd = ConnectLoopback(port, deadline, response.error);
    if (!fd.Valid()) {
        return response;
    }
    std::string request = "GET " + pathAndQuery + " HTTP/1.0\r\n";
    request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // Header lines come without their line ending, which is added here; the empty line after them
    // ends the request.
    for (const std::string& line : headerLines) {
        request += line + "\r\n";
    }
    request += "\r\n";
    if (!SendAll(fd.Get(), request, deadline)) {
        response.error = "sending the request failed";
        return response;
    }

    std::string received;
    std::size_t bodyStart = std::string::npos;
    char buffer[16384];
    for (;;) {
        // Checked before waiting, so a body that is already long enough returns without another
        // poll. With maxBodyBytes 0 the loop ends as soon as the headers are complete.
        if (bodyStart != std::string::npos && received.size() - bodyStart >= maxBodyBytes) {
            break;
        }
        pollfd waiter{fd.Get(), POLLIN, 0};
        const int ready = poll(&waiter, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break; // the timeout: return what has arrived
        }
        const ssize_t n = recv(fd.Get(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            // Set for an orderly close (0) and for a receive error such as a reset. It stays false
            // when the timeout or the body limit ended the loop.
            response.peerClosed = true;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
        if (bodyStart == std::string::npos) {
            // Searches everything received so far, since the blank line may be split between two
            // reads. Both line endings are accepted and the earlier match wins, so a "\n\n" inside
            // the body cannot be taken for the end of a CRLF head. For "A\n\nB" end is 1,
            // terminator 2 and the body starts at 3.
            std::size_t end = received.find("\r\n\r\n");
            std::size_t terminator = 4;
            const std::size_t bareEnd = received.find("\n\n");
            if (bareEnd != std::string::npos && (end == std::string::npos || bareEnd < end)) {
                end = bareEnd;
                terminator = 2;
            }
            if (end != std::string::npos) {
                ParseHead(received.substr(0, end), response);
                bodyStart = end + terminator;
            }
        }
    }
    if (bodyStart == std::string::npos) {
        response.error = received.empty() ? "no answer" : "the answer's headers did not end";
        return response;
    }
    // The last read can bring more than was asked for, so the body is cut to maxBodyBytes here.
    response.body = received.substr(bodyStart, std::min(maxBodyBytes, received.size() - bodyStart));
    return response;
}

} // namespace testenv
