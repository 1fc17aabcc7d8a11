#pragma once
// mpg123, opened at run time: its entry points, its library handle and reference count.
//
// Threads: Mpg123Load and Mpg123Unload run on the GUI thread only, before any player thread
// exists and after every player has stopped. The slots are written by a load and read by
// any thread while the library is loaded. While the library is loaded, every slot of
// LORVANE_MPG123_CALLED_ENTRY_POINTS is set; any other slot may be null (the library did not
// export the name): check it before calling it.
//
// Names: the plain names are the library's own, untouched by mpg123.h's renaming macros
// (MPG123_NO_LARGENAME keeps mpg123_seek from becoming mpg123_seek_64 under
// _FILE_OFFSET_BITS, MPG123_ENUM_API keeps mpg123_param from becoming mpg123_param2), so
// each slot holds the function its name says. The 64-bit-offset variants ending in "_64"
// get slots of their own; the engine calls the plain names, whose offsets are 64 bits wide
// on this platform anyway. This header must therefore come before any other inclusion of
// mpg123.h.

#if defined(MPG123_LIB_H) && !(defined(MPG123_NO_LARGENAME) && defined(MPG123_ENUM_API))
#error "include bindings/mpg123_binding.h before mpg123.h"
#endif
#ifndef MPG123_NO_LARGENAME
#define MPG123_NO_LARGENAME
#endif
#ifndef MPG123_ENUM_API
#define MPG123_ENUM_API
#endif

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include <mpg123.h>

#include "bindings/library_handle.h"

static_assert(sizeof(off_t) == sizeof(std::int64_t), "mpg123's plain offsets are 64 bits wide");

// Types of the "_64" variants, which mpg123.h declares only under its renaming scheme.
namespace mpg123_large_file {
using mpg123_open_64 = int (*)(mpg123_handle* mh, const char* path);
using mpg123_open_fd_64 = int (*)(mpg123_handle* mh, int fd);
using mpg123_open_handle_64 = int (*)(mpg123_handle* mh, void* iohandle);
using mpg123_decode_frame_64 = int (*)(mpg123_handle* mh, std::int64_t* num, unsigned char** audio,
                                       std::size_t* bytes);
using mpg123_framebyframe_decode_64 = int (*)(mpg123_handle* mh, std::int64_t* num,
                                              unsigned char** audio, std::size_t* bytes);
using mpg123_tell_64 = std::int64_t (*)(mpg123_handle* mh);
using mpg123_framepos_64 = std::int64_t (*)(mpg123_handle* mh);
using mpg123_tellframe_64 = std::int64_t (*)(mpg123_handle* mh);
using mpg123_seek_64 = std::int64_t (*)(mpg123_handle* mh, std::int64_t sampleoff, int whence);
using mpg123_seek_frame_64 = std::int64_t (*)(mpg123_handle* mh, std::int64_t frameoff, int whence);
using mpg123_timeframe_64 = std::int64_t (*)(mpg123_handle* mh, double sec);
using mpg123_index_64 = int (*)(mpg123_handle* mh, std::int64_t** offsets, std::int64_t* step,
                                std::size_t* fill);
using mpg123_set_index_64 = int (*)(mpg123_handle* mh, std::int64_t* offsets, std::int64_t step,
                                    std::size_t fill);
using mpg123_position_64 = int (*)(mpg123_handle* mh, std::int64_t frame_offset,
                                   std::int64_t buffered_bytes, std::int64_t* current_frame,
                                   std::int64_t* frames_left, double* current_seconds,
                                   double* seconds_left);
using mpg123_framelength_64 = std::int64_t (*)(mpg123_handle* mh);
using mpg123_length_64 = std::int64_t (*)(mpg123_handle* mh);
using mpg123_set_filesize_64 = int (*)(mpg123_handle* mh, std::int64_t size);
using mpg123_replace_reader_64 = int (*)(mpg123_handle* mh,
                                         mpg123_ssize_t (*r_read)(int, void*, std::size_t),
                                         std::int64_t (*r_lseek)(int, std::int64_t, int));
using mpg123_replace_reader_handle_64 = int (*)(mpg123_handle* mh,
                                                mpg123_ssize_t (*r_read)(void*, void*, std::size_t),
                                                std::int64_t (*r_lseek)(void*, std::int64_t, int),
                                                void (*cleanup)(void*));
} // namespace mpg123_large_file

// Every mpg123 name resolved at load, in the order of resolution: X for names mpg123.h
// declares, L for the "_64" variants typed above.
#define LORVANE_MPG123_ENTRY_POINTS(X, L)                                                          \
    X(mpg123_init)                                                                                 \
    X(mpg123_exit)                                                                                 \
    X(mpg123_new)                                                                                  \
    X(mpg123_delete)                                                                               \
    X(mpg123_param)                                                                                \
    X(mpg123_getparam)                                                                             \
    X(mpg123_plain_strerror)                                                                       \
    X(mpg123_strerror)                                                                             \
    X(mpg123_errcode)                                                                              \
    X(mpg123_decoders)                                                                             \
    X(mpg123_supported_decoders)                                                                   \
    X(mpg123_decoder)                                                                              \
    X(mpg123_rates)                                                                                \
    X(mpg123_encodings)                                                                            \
    X(mpg123_format_none)                                                                          \
    X(mpg123_format_all)                                                                           \
    X(mpg123_format)                                                                               \
    X(mpg123_format_support)                                                                       \
    X(mpg123_getformat)                                                                            \
    X(mpg123_open)                                                                                 \
    X(mpg123_open_fd)                                                                              \
    X(mpg123_open_handle)                                                                          \
    X(mpg123_replace_reader)                                                                       \
    X(mpg123_replace_reader_handle)                                                                \
    X(mpg123_framebyframe_decode)                                                                  \
    X(mpg123_framebyframe_next)                                                                    \
    X(mpg123_framedata)                                                                            \
    X(mpg123_meta_free)                                                                            \
    X(mpg123_strlen)                                                                               \
    X(mpg123_chomp_string)                                                                         \
    X(mpg123_getformat2)                                                                           \
    X(mpg123_framepos)                                                                             \
    X(mpg123_framelength)                                                                          \
    X(mpg123_encsize)                                                                              \
    X(mpg123_set_index)                                                                            \
    L(mpg123_open_64)                                                                              \
    L(mpg123_open_fd_64)                                                                           \
    L(mpg123_open_handle_64)                                                                       \
    L(mpg123_decode_frame_64)                                                                      \
    L(mpg123_framebyframe_decode_64)                                                               \
    L(mpg123_tell_64)                                                                              \
    L(mpg123_framepos_64)                                                                          \
    L(mpg123_tellframe_64)                                                                         \
    L(mpg123_seek_64)                                                                              \
    L(mpg123_seek_frame_64)                                                                        \
    L(mpg123_timeframe_64)                                                                         \
    L(mpg123_index_64)                                                                             \
    L(mpg123_set_index_64)                                                                         \
    L(mpg123_position_64)                                                                          \
    L(mpg123_framelength_64)                                                                       \
    L(mpg123_length_64)                                                                            \
    L(mpg123_set_filesize_64)                                                                      \
    L(mpg123_replace_reader_64)                                                                    \
    L(mpg123_replace_reader_handle_64)                                                             \
    X(mpg123_open_feed)                                                                            \
    X(mpg123_close)                                                                                \
    X(mpg123_read)                                                                                 \
    X(mpg123_decode)                                                                               \
    X(mpg123_decode_frame)                                                                         \
    X(mpg123_tell)                                                                                 \
    X(mpg123_tellframe)                                                                            \
    X(mpg123_seek)                                                                                 \
    X(mpg123_feedseek)                                                                             \
    X(mpg123_seek_frame)                                                                           \
    X(mpg123_timeframe)                                                                            \
    X(mpg123_index)                                                                                \
    X(mpg123_position)                                                                             \
    X(mpg123_eq)                                                                                   \
    X(mpg123_reset_eq)                                                                             \
    X(mpg123_volume)                                                                               \
    X(mpg123_volume_change)                                                                        \
    X(mpg123_getvolume)                                                                            \
    X(mpg123_info)                                                                                 \
    X(mpg123_safe_buffer)                                                                          \
    X(mpg123_scan)                                                                                 \
    X(mpg123_length)                                                                               \
    X(mpg123_tpf)                                                                                  \
    X(mpg123_spf)                                                                                  \
    X(mpg123_clip)                                                                                 \
    X(mpg123_init_string)                                                                          \
    X(mpg123_free_string)                                                                          \
    X(mpg123_resize_string)                                                                        \
    X(mpg123_copy_string)                                                                          \
    X(mpg123_add_string)                                                                           \
    X(mpg123_add_substring)                                                                        \
    X(mpg123_set_string)                                                                           \
    X(mpg123_set_substring)                                                                        \
    X(mpg123_meta_check)                                                                           \
    X(mpg123_id3)                                                                                  \
    X(mpg123_icy)                                                                                  \
    X(mpg123_parnew)                                                                               \
    X(mpg123_new_pars)                                                                             \
    X(mpg123_delete_pars)                                                                          \
    X(mpg123_fmt_none)                                                                             \
    X(mpg123_fmt_all)                                                                              \
    X(mpg123_fmt)                                                                                  \
    X(mpg123_fmt_support)                                                                          \
    X(mpg123_par)                                                                                  \
    X(mpg123_getpar)                                                                               \
    X(mpg123_replace_buffer)                                                                       \
    X(mpg123_outblock)

// The entry points the system calls. A library that lacks one of them is closed again and
// the load fails, so these slots are set whenever the library is loaded.
#define LORVANE_MPG123_CALLED_ENTRY_POINTS(X)                                                      \
    X(mpg123_init)                                                                                 \
    X(mpg123_exit)                                                                                 \
    X(mpg123_decoders)                                                                             \
    X(mpg123_new)                                                                                  \
    X(mpg123_delete)                                                                               \
    X(mpg123_format_none)                                                                          \
    X(mpg123_format)                                                                               \
    X(mpg123_replace_reader_handle)                                                                \
    X(mpg123_param)                                                                                \
    X(mpg123_open_handle)                                                                          \
    X(mpg123_getformat)                                                                            \
    X(mpg123_read)                                                                                 \
    X(mpg123_seek)                                                                                 \
    X(mpg123_close)                                                                                \
    X(mpg123_icy)

// One slot per name; call as Mpg123Api.mpg123_read(...).
struct Mpg123EntryPoints {
#define LORVANE_MPG123_SLOT(name) decltype(&::name) name = nullptr;
#define LORVANE_MPG123_LARGE_SLOT(name) mpg123_large_file::name name = nullptr;
    LORVANE_MPG123_ENTRY_POINTS(LORVANE_MPG123_SLOT, LORVANE_MPG123_LARGE_SLOT)
#undef LORVANE_MPG123_SLOT
#undef LORVANE_MPG123_LARGE_SLOT
};

extern Mpg123EntryPoints Mpg123Api;
// Set exactly while the library is loaded.
extern LibraryHandle Mpg123Lib;
// The number of loads the open library serves.
extern std::uint32_t Mpg123Refs;

inline constexpr const char* kMpg123DefaultFileName = "libmpg123.so.0";

// Loads the library from libraryPath (a path, or a bare name searched along the library
// search path; empty = the default file name) and resolves every entry point; a library
// that lacks one of the called entry points is closed again and the load fails.
// When the library is already loaded it only counts up, whatever the path. True when the
// library is loaded after the call.
bool Mpg123Load(const std::string& libraryPath);
// Drops one reference; the last one calls mpg123_exit, closes the library and clears the
// slots. Does nothing when not loaded.
void Mpg123Unload();
