// A library that is none of the outside libraries: it exports one name of each (and
// SoundTouch's soundtouch_createInstance, so that the SoundTouch binding gets past its
// first check), and its constructor unmasks floating-point exceptions, as a library's own
// initialisation might.

#include <xmmintrin.h>

namespace {
__attribute__((constructor)) void UnmaskFloatingPointExceptions() {
    _mm_setcsr(_mm_getcsr() & ~0x1F80u);
    unsigned short control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    control = static_cast<unsigned short>(control & ~0x003Fu);
    __asm__ __volatile__("fldcw %0" : : "m"(control));
}
} // namespace

extern "C" {
int Pa_Initialize() {
    return 0;
}
int mpg123_init() {
    return 0;
}
void* aacDecoder_Open(int, unsigned int) {
    return nullptr;
}
void op_free(void*) {}
void* soundtouch_createInstance() {
    return nullptr;
}
}
