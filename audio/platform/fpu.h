#pragma once
// Floating-point control of the process: decoding, metering and mixing must give
// special values and never trap.

// Adds all six x86 floating-point exceptions (invalid, denormal, divide by zero,
// overflow, underflow, inexact) to the calling thread's mask, keeping bits already set.
// Threads started afterwards begin with the same mask.
void MaskFloatingPointExceptions();

// The floating-point control state of the calling thread, saved and put back around
// code (such as a library's initialisation) that may change it.
class FloatingPointControlGuard {
public:
    FloatingPointControlGuard();
    ~FloatingPointControlGuard();
    FloatingPointControlGuard(const FloatingPointControlGuard&) = delete;
    FloatingPointControlGuard& operator=(const FloatingPointControlGuard&) = delete;

private:
    unsigned int mxcsr_;
    unsigned short x87Control_;
};
