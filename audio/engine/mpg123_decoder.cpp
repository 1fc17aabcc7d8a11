/*
 * Wraps one mpg123 handle, reaching the library through the function table Mpg123Api and turning
 * the result codes of the setup calls into bools. Create must succeed first, and UsePipeReader
 * must come before Open, because mpg123 then pulls the stream through those callbacks. Read, Icy,
 * SeekToFrame and the closer test their table entries for null; the setup calls do not.
 */
#include "engine/mpg123_decoder.h"

#include "engine/pipe_reader.h"
#include "engine/sample_block.h"

bool Mpg123Decoder::Create() {
    int error = 0;
    handle_.reset(Mpg123Api.mpg123_new(nullptr, &error));
    if (error != MPG123_OK) {
        handle_.reset();
    }
    return handle_ != nullptr;
}

bool Mpg123Decoder::ForceOutput(std::int32_t sampleKind) {
    // Clears mpg123's default formats, so a 48000 Hz or mono stream cannot select its own output
    // format.
    if (Mpg123Api.mpg123_format_none(handle_.get()) != MPG123_OK) {
        return false;
    }
    const int encoding = sampleKind == kSampleFloat32 ? MPG123_ENC_FLOAT_32
                         : sampleKind == kSampleInt32 ? MPG123_ENC_SIGNED_32
                         : sampleKind == kSampleInt16 ? MPG123_ENC_SIGNED_16
                                                      : 0;
    return encoding == 0 ||
           Mpg123Api.mpg123_format(handle_.get(), 44100, MPG123_STEREO, encoding) == MPG123_OK;
}

bool Mpg123Decoder::UsePipeReader() {
    // The null cleanup callback means mpg123 does not close the pipe, which must outlive its use
    // here.
    return Mpg123Api.mpg123_replace_reader_handle(handle_.get(), &PipeReaderRead, &PipeReaderSeek,
                                                  nullptr) == MPG123_OK;
}

bool Mpg123Decoder::SetIcyInterval(long interval) {
    return Mpg123Api.mpg123_param(handle_.get(), MPG123_ICY_INTERVAL, interval, 0.0) == MPG123_OK;
}

bool Mpg123Decoder::Open(PipeReadStream& pipe) {
    return Mpg123Api.mpg123_open_handle(handle_.get(), &pipe) == MPG123_OK;
}

bool Mpg123Decoder::QueryChannels(int& channels) {
    long rate = 0;
    int encoding = 0;
    return Mpg123Api.mpg123_getformat(handle_.get(), &rate, &channels, &encoding) == MPG123_OK;
}

bool Mpg123Decoder::ForceFloat() {
    return Mpg123Api.mpg123_param(handle_.get(), MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT, 0.0) ==
           MPG123_OK;
}

std::size_t Mpg123Decoder::Read(void* buffer, std::size_t bytes) {
    if (Mpg123Api.mpg123_read == nullptr) {
        return 0; // the library is gone: the input ends
    }
    std::size_t done = 0;
    const int result = Mpg123Api.mpg123_read(handle_.get(), buffer, bytes, &done);
    // RunInputStep ends an input that read nothing, so a notice without bytes is retried once.
    // With bytes already delivered, a second call would overwrite both buffer and count.
    if (result == MPG123_NEW_FORMAT && done == 0) {
        Mpg123Api.mpg123_read(handle_.get(), buffer, bytes, &done);
    }
    return done;
}

int Mpg123Decoder::Icy(char** text) {
    return Mpg123Api.mpg123_icy != nullptr ? Mpg123Api.mpg123_icy(handle_.get(), text) : MPG123_ERR;
}

void Mpg123Decoder::SeekToFrame(std::int64_t frame) {
    if (Mpg123Api.mpg123_seek != nullptr) {
        // Counts samples per channel, not MPEG frames: at 44100 Hz, 88200 is two seconds in.
        Mpg123Api.mpg123_seek(handle_.get(), frame, SEEK_SET); // the result is not looked at
    }
}

// Closing a handle that mpg123 never opened does nothing.
void Mpg123Decoder::Closer::operator()(mpg123_handle* handle) const noexcept {
    if (Mpg123Api.mpg123_close != nullptr) {
        Mpg123Api.mpg123_close(handle);
    }
    // Delete comes last because it frees the handle that close still needs.
    if (Mpg123Api.mpg123_delete != nullptr) {
        Mpg123Api.mpg123_delete(handle);
    }
}
