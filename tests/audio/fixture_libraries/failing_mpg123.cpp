// An mpg123 whose initialisation always fails, for the loader's result rules: it exports
// every entry point the system calls, and mpg123_init answers MPG123_ERR. Only the names
// matter to the binding; nothing but mpg123_init and mpg123_exit is ever called.

extern "C" {
int mpg123_init() {
    return -1; // MPG123_ERR
}
void mpg123_exit() {}
#define LORVANE_UNUSED_ENTRY_POINT(name)                                                           \
    int name() {                                                                                   \
        return -1;                                                                                 \
    }
LORVANE_UNUSED_ENTRY_POINT(mpg123_decoders)
LORVANE_UNUSED_ENTRY_POINT(mpg123_new)
LORVANE_UNUSED_ENTRY_POINT(mpg123_delete)
LORVANE_UNUSED_ENTRY_POINT(mpg123_format_none)
LORVANE_UNUSED_ENTRY_POINT(mpg123_format)
LORVANE_UNUSED_ENTRY_POINT(mpg123_replace_reader_handle)
LORVANE_UNUSED_ENTRY_POINT(mpg123_param)
LORVANE_UNUSED_ENTRY_POINT(mpg123_open_handle)
LORVANE_UNUSED_ENTRY_POINT(mpg123_getformat)
LORVANE_UNUSED_ENTRY_POINT(mpg123_read)
LORVANE_UNUSED_ENTRY_POINT(mpg123_seek)
LORVANE_UNUSED_ENTRY_POINT(mpg123_close)
LORVANE_UNUSED_ENTRY_POINT(mpg123_icy)
#undef LORVANE_UNUSED_ENTRY_POINT
}
