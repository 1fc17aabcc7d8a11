#pragma once
// The reachability probe: can the internet be reached at all? It opens TCP connections to
// well-known public DNS resolvers, one after another, and sends nothing. Runs on the GUI
// thread and blocks it: up to the time-out per address that does not answer.

#include <cstdint>
#include <string>
#include <vector>

// Connects a blocking IPv4 TCP socket to address (dotted-decimal) and port, with the send
// time-out (which on Linux also bounds the connect) set to timeoutSeconds; closes it at
// once. True when the connection was established; false for text that is no IPv4 address,
// a refusal, a time-out or any other failure.
bool testtcpconnect(const std::string& address, std::uint16_t port, std::int32_t timeoutSeconds);

// Tries each entry in order, 3 s each, until one accepts a connection. An entry is "ip" or
// "ip:port"; its own port replaces `port`. An entry that cannot be read counts as failed.
// False when every entry failed or the list is empty.
bool testanyconnect(const std::vector<std::string>& addresses, std::uint16_t port);

// The addresses to probe: six public resolvers for users, unless the environment variable
// LORVANE_PROBE_ADDRESSES is set (also to an empty value), whose comma-separated entries
// ("ip" or "ip:port", blanks around them ignored, empty ones skipped) replace them. Tests
// and test machines set it to loopback listeners.
std::vector<std::string> ResolverAddresses();
