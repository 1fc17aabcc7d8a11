#pragma once
#include <cstdint>
#include <string>
#include <vector>
bool testanyconnect(const std::vector<std::string>& addresses, std::uint16_t port);
std::vector<std::string> ResolverAddresses();
