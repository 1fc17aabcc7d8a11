// mpg123's reader functions on a web input's pipe.

#include "engine/pipe_reader.h"

#include <algorithm>
#include <limits>

#include "platform/pipe_stream.h"

// mpg123's read function on the pipe: blocks until a byte is there or the pipe has ended;
// never negative (0 at the end or on an error).
std::int64_t PipeReaderRead(void* handle, void* buffer, std::size_t count) noexcept {
    auto* stream = static_cast<PipeReadStream*>(handle);
    if (stream == nullptr || buffer == nullptr) {
        return 0;
    }
    const std::size_t asked = std::min<std::size_t>(
        count, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    const std::int64_t read = stream->Read(buffer, asked);
    return read > 0 ? read : 0;
}

// mpg123's seek function on the pipe: only forward skips, by reading and discarding; the
// position afterwards. Anything else is refused with -1: a 0 for the end-of-file query would
// make mpg123 take the pipe for a seekable file of length 0, whose read-ahead then fails to
// seek back, so no stream would play. A stream that ends during a skip also gives -1.
std::int64_t PipeReaderSeek(void* handle, std::int64_t offset, int whence) noexcept {
    (void)whence;
    auto* stream = static_cast<PipeReadStream*>(handle);
    const auto skip = static_cast<std::int32_t>(offset);
    if (stream == nullptr || skip <= 0) {
        return -1;
    }
    std::uint8_t scratch[4096];
    std::int64_t remaining = skip;
    while (remaining > 0) {
        const std::int64_t read = stream->Read(
            scratch, static_cast<std::size_t>(std::min<std::int64_t>(remaining, sizeof scratch)));
        if (read <= 0) {
            return -1;
        }
        remaining -= read;
    }
    return static_cast<std::int32_t>(stream->Position());
}
