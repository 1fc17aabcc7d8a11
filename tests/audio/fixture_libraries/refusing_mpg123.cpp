// An mpg123 that opens every stream, unless told to refuse one call of the set-up: for the
// checks of the web input's results, which no real mpg123 refuses on a good stream. It
// exports every entry point the system calls, and `refuse_mpg123_call` to choose the call:
// a name ("mpg123_format"), or "mpg123_param N" for that parameter; "" refuses nothing.

#include <cstddef>
#include <cstring>
#include <string>

namespace {
constexpr int kOk = 0;
constexpr int kError = -1;
constexpr int kDone = -12;
constexpr int kEncodingSigned16 = 0xD0;

std::string refused;
int handle = 0;

int Answer(const std::string& call) {
    return call == refused ? kError : kOk;
}
} // namespace

extern "C" {
void refuse_mpg123_call(const char* call) {
    refused = call != nullptr ? call : "";
}

int mpg123_init() {
    return kOk;
}
void mpg123_exit() {}
const char** mpg123_decoders() {
    static const char* names[] = {"refusing", nullptr};
    return names;
}
void* mpg123_new(const char*, int* error) {
    if (error != nullptr) {
        *error = kOk;
    }
    return &handle;
}
void mpg123_delete(void*) {}
int mpg123_format_none(void*) {
    return Answer("mpg123_format_none");
}
int mpg123_format(void*, long, int, int) {
    return Answer("mpg123_format");
}
int mpg123_replace_reader_handle(void*, void*, void*, void*) {
    return Answer("mpg123_replace_reader_handle");
}
int mpg123_param(void*, int type, long, double) {
    return Answer("mpg123_param " + std::to_string(type));
}
int mpg123_open_handle(void*, void*) {
    return kOk;
}
int mpg123_getformat(void*, long* rate, int* channels, int* encoding) {
    *rate = 44100;
    *channels = 2;
    *encoding = kEncodingSigned16;
    return kOk;
}
int mpg123_read(void*, void*, std::size_t, std::size_t* done) {
    *done = 0;
    return kDone;
}
int mpg123_seek(void*, long, int) {
    return kError;
}
int mpg123_close(void*) {
    return kOk;
}
int mpg123_icy(void*, char**) {
    return kError;
}
}
