#pragma once
// opusfile (with libopus), opened at run time: its entry points, the two library handles,
// one reference count, and the stream callbacks that read an Opus web stream from its pipe.
//
// Threads: OpusLoad and OpusUnload run on the GUI thread only, before any player thread
// exists and after every player has stopped. The slots are written by a load and read by
// any thread while the library is loaded. While the library is loaded, every slot of
// LORVANE_OPUSFILE_CALLED_ENTRY_POINTS is set; any other slot may be null (the library did not
// export the name): check it before calling it.

#include <cstdint>
#include <memory>
#include <string>

#include <opus/opusfile.h>

#include "bindings/library_handle.h"

class PipeReadStream;

// Every opusfile name resolved at load, in the order of resolution; all come from the
// opusfile library, none from libopus.
#define LORVANE_OPUSFILE_ENTRY_POINTS(X)                                                           \
    X(op_fopen)                                                                                    \
    X(op_freopen)                                                                                  \
    X(op_mem_stream_create)                                                                        \
    X(opus_head_parse)                                                                             \
    X(opus_granule_sample)                                                                         \
    X(opus_tags_parse)                                                                             \
    X(opus_tags_copy)                                                                              \
    X(opus_tags_init)                                                                              \
    X(opus_tags_add)                                                                               \
    X(opus_tags_add_comment)                                                                       \
    X(opus_tags_set_binary_suffix)                                                                 \
    X(opus_tags_query)                                                                             \
    X(opus_tags_query_count)                                                                       \
    X(opus_tags_get_binary_suffix)                                                                 \
    X(opus_tags_get_album_gain)                                                                    \
    X(opus_tags_get_track_gain)                                                                    \
    X(opus_tags_clear)                                                                             \
    X(opus_tagcompare)                                                                             \
    X(opus_tagncompare)                                                                            \
    X(opus_picture_tag_parse)                                                                      \
    X(opus_picture_tag_init)                                                                       \
    X(opus_picture_tag_clear)                                                                      \
    X(op_test)                                                                                     \
    X(op_free)                                                                                     \
    X(op_open_file)                                                                                \
    X(op_open_memory)                                                                              \
    X(op_open_callbacks)                                                                           \
    X(op_test_file)                                                                                \
    X(op_test_memory)                                                                              \
    X(op_test_callbacks)                                                                           \
    X(op_test_open)                                                                                \
    X(op_seekable)                                                                                 \
    X(op_link_count)                                                                               \
    X(op_serialno)                                                                                 \
    X(op_channel_count)                                                                            \
    X(op_raw_total)                                                                                \
    X(op_pcm_total)                                                                                \
    X(op_head)                                                                                     \
    X(op_tags)                                                                                     \
    X(op_current_link)                                                                             \
    X(op_bitrate)                                                                                  \
    X(op_bitrate_instant)                                                                          \
    X(op_raw_tell)                                                                                 \
    X(op_raw_seek)                                                                                 \
    X(op_pcm_seek)                                                                                 \
    X(op_set_gain_offset)                                                                          \
    X(op_set_dither_enabled)                                                                       \
    X(op_read)                                                                                     \
    X(op_read_float)                                                                               \
    X(op_read_stereo)                                                                              \
    X(op_read_float_stereo)

// The entry points the system calls. A library that lacks one of them is closed again and
// the load fails, so these slots are set whenever the library is loaded.
#define LORVANE_OPUSFILE_CALLED_ENTRY_POINTS(X)                                                    \
    X(op_test_callbacks)                                                                           \
    X(op_test_open)                                                                                \
    X(op_link_count)                                                                               \
    X(op_channel_count)                                                                            \
    X(op_read_float)                                                                               \
    X(op_read)                                                                                     \
    X(op_pcm_seek)                                                                                 \
    X(op_free)

// One slot per name; call as OpusFileApi.op_read_float(...).
struct OpusFileEntryPoints {
#define LORVANE_OPUSFILE_SLOT(name) decltype(&::name) name = nullptr;
    LORVANE_OPUSFILE_ENTRY_POINTS(LORVANE_OPUSFILE_SLOT)
#undef LORVANE_OPUSFILE_SLOT
};

extern OpusFileEntryPoints OpusFileApi;
// The opusfile library: set exactly while it is loaded.
extern LibraryHandle OpusFileLib;
// libopus, opened before opusfile so that opusfile's dependency is met by the same folder's
// build; closed only together with opusfile.
extern LibraryHandle OpusLib;
// The number of loads the open opusfile library serves.
extern std::uint32_t OpusFileRefs;

inline constexpr const char* kOpusFileDefaultFileName = "libopusfile.so.0";
inline constexpr const char* kOpusDefaultFileName = "libopus.so";

// Loads opusfile from libraryPath (a path, or a bare name searched along the library search
// path; empty = the default file name). libopus is opened first: "libopus.so" from the
// folder of libraryPath (up to and including its last "/"), or the bare name when the path
// has no folder part or is empty; whether it opens does not matter. An opusfile library that
// lacks one of the called entry points is closed again and the load fails. When opusfile is
// already loaded it only counts up, whatever the path. True when opusfile is loaded after
// the call.
bool OpusLoad(const std::string& libraryPath);
// Drops one reference; the last one closes opusfile, then libopus, and clears the slots.
// Does nothing when not loaded (libopus stays open if only it had opened).
void OpusUnload();

// The stream functions through which opusfile reads a web input's pipe. The stream argument
// is what the web input hands to op_test_callbacks: the address of the input's
// `std::unique_ptr<PipeReadStream>` field (a `std::unique_ptr<PipeReadStream>*`). A null
// argument or an empty owner is treated as a stream in error. They run on whichever thread
// calls into opusfile (the GUI thread while the input opens, then the player thread).
//
// Reads up to count bytes with one read on the pipe, waiting until it delivers: the bytes
// read, 0 at the end of the stream, negative on a read error. A count of 0 returns 0 and
// reads nothing.
int OpusSourceRead(void* stream, unsigned char* buffer, int count) noexcept;
// The pipe cannot seek: always -1, the stream untouched; opusfile then treats the stream as
// not seekable.
int OpusSourceSeek(void* stream, opus_int64 offset, int whence) noexcept;
// Always -1.
opus_int64 OpusSourceTell(void* stream) noexcept;

// The callback record to hand to op_test_callbacks / op_open_callbacks: read, seek and tell
// above, close null (the engine frees the pipe streams itself). It lives in a namespace
// because opusfile.h already uses the name OpusFileCallbacks for the record's type.
namespace bindings {
extern const ::OpusFileCallbacks OpusFileCallbacks;
} // namespace bindings
