/*
 * Reads and writes the two x86 control words, MXCSR for SSE and the x87 one, because each unit
 * masks its exceptions separately.
 */
#include "platform/fpu.h"

#include <xmmintrin.h>

namespace {
// MXCSR holds its mask bits at 7 to 12, the x87 word at 0 to 5: 0x3F << 7 = 0x1F80.
constexpr unsigned int kMxcsrAllMasks = 0x1F80; // IM DM ZM OM UM PM
constexpr unsigned short kX87AllMasks = 0x003F; // IM DM ZM OM UM PM

unsigned short ReadX87Control() {
    unsigned short control = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control;
}

void WriteX87Control(unsigned short control) {
    __asm__ __volatile__("fldcw %0" : : "m"(control));
}
} // namespace

void MaskFloatingPointExceptions() {
    _mm_setcsr(_mm_getcsr() | kMxcsrAllMasks);
    WriteX87Control(static_cast<unsigned short>(ReadX87Control() | kX87AllMasks));
}

FloatingPointControlGuard::FloatingPointControlGuard()
    : mxcsr_(_mm_getcsr()), x87Control_(ReadX87Control()) {}

FloatingPointControlGuard::~FloatingPointControlGuard() {
    _mm_setcsr(mxcsr_);
    WriteX87Control(x87Control_);
}
