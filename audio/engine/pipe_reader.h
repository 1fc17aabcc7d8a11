#pragma once
// mpg123's reader functions on a web input's pipe. handle is the input's PipeReadStream;
// they run on whichever thread calls into mpg123 (the GUI thread during the add, then the
// player thread).

#include <cstddef>
#include <cstdint>

// Reads up to count bytes, blocking until a byte is there or the pipe has ended; never
// negative (0 at the end or on an error).
std::int64_t PipeReaderRead(void* handle, void* buffer, std::size_t count) noexcept;
// Only forward skips, by reading and discarding; the position afterwards. Anything else is
// refused with -1, as is a skip that meets the end of the stream.
std::int64_t PipeReaderSeek(void* handle, std::int64_t offset, int whence) noexcept;
