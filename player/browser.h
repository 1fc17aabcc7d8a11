#pragma once
#include <cstdint>
#include <string>
std::string AboutPageUrl(std::int32_t tag);
void openinbrowser(const std::string& url);
