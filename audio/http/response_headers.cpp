// Reading the reader's response header lines: station header values, the ICY interval,
// the redirect target, and the stream format that follows from them.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ovra_httpgetthread.h"

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLowerAscii(std::string text) {
    for (char& c : text) {
        c = LowerAscii(c);
    }
    return text;
}

bool EqualsNoCase(const std::string& a, std::size_t aLength, const std::string& b) {
    if (aLength != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < aLength; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Blanks and control characters, as servers pad header values with them.
bool IsPadding(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool Contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// A whole string of decimal digits with an optional sign; false when it is anything
// else or does not fit 64 bits.
bool ParseDecimalInt64(const std::string& text, std::size_t start, std::int64_t& value) {
    std::size_t i = start;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) {
        return false;
    }
    // Accumulated as a negative number, whose range covers the most negative value.
    std::int64_t result = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        const int digit = text[i] - '0';
        if (result < (kMin + digit) / 10) {
            return false;
        }
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == kMin) {
            return false;
        }
        result = -result;
    }
    value = result;
    return true;
}

} // namespace

std::string FindLocationHeader(const std::vector<std::string>& headerLines) {
    static const std::string kKey = "location:";
    for (const std::string& line : headerLines) {
        const std::size_t at = ToLowerAscii(line).find(kKey);
        if (at == std::string::npos) {
            continue;
        }
        std::size_t begin = at + kKey.size();
        std::size_t end = line.size();
        while (begin < end && IsPadding(line[begin])) {
            ++begin;
        }
        while (end > begin && IsPadding(line[end - 1])) {
            --end;
        }
        return line.substr(begin, end - begin);
    }
    return {};
}

std::string HeaderValueLowerCase(const std::vector<std::string>& headerLines,
                                 const std::string& name) {
    for (const std::string& line : headerLines) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && EqualsNoCase(line, colon, name)) {
            return ToLowerAscii(line.substr(colon + 1));
        }
    }
    return {};
}

std::int64_t ParseIcyMetaInt(const std::vector<std::string>& headerLines) {
    static const std::string kName = "icy-metaint";
    const std::string* last = nullptr;
    for (const std::string& line : headerLines) {
        if (line.size() > kName.size() && line[kName.size()] == ':' &&
            EqualsNoCase(line, kName.size(), kName)) {
            last = &line;
        }
    }
    if (last == nullptr) {
        return 0;
    }
    std::size_t start = kName.size() + 1;
    while (start < last->size() && IsPadding((*last)[start])) {
        ++start;
    }
    std::int64_t value = 0;
    return ParseDecimalInt64(*last, start, value) ? value : 0;
}

StreamFormat DetectStreamFormat(const std::string& contentType, const std::string& name,
                                const std::string& url) {
    constexpr StreamFormat kMp3 = StreamFormat::Mp3;
    constexpr StreamFormat kOpus = StreamFormat::Opus;
    constexpr StreamFormat kAac = StreamFormat::Aac;
    // The first test that holds decides; "mpeg" goes first so that a type naming both
    // MPEG and AAC counts as MP3. The URL is looked at as given (case-sensitive).
    if (Contains(contentType, "mpeg")) {
        return kMp3;
    }
    if (Contains(contentType, "aac")) {
        return kAac;
    }
    if (Contains(contentType, "ogg") || Contains(contentType, "opus") || Contains(name, "opus")) {
        return kOpus;
    }
    if (Contains(name, "aac")) {
        return kAac;
    }
    if (Contains(name, "mp3") || Contains(url, "mpeg") || Contains(url, "mp3")) {
        return kMp3;
    }
    if (Contains(url, "opus") || Contains(url, "ogg")) {
        return kOpus;
    }
    if (Contains(url, "aac")) {
        return kAac;
    }
    return kOpus;
}
