// A PortAudio whose initialisation always fails, for the loader's result rules: it exports
// every entry point the system calls, and Pa_Initialize answers paInsufficientMemory.

#include <portaudio.h>

extern "C" {
PaError Pa_Initialize() {
    return paInsufficientMemory;
}
PaError Pa_Terminate() {
    return paNotInitialized;
}
const char* Pa_GetVersionText() {
    return "failing PortAudio";
}
PaDeviceIndex Pa_GetDeviceCount() {
    return paNotInitialized;
}
PaDeviceIndex Pa_GetDefaultOutputDevice() {
    return paNoDevice;
}
PaDeviceIndex Pa_GetDefaultInputDevice() {
    return paNoDevice;
}
const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex) {
    return nullptr;
}
const PaHostApiInfo* Pa_GetHostApiInfo(PaHostApiIndex) {
    return nullptr;
}
PaError Pa_OpenStream(PaStream**, const PaStreamParameters*, const PaStreamParameters*, double,
                      unsigned long, PaStreamFlags, PaStreamCallback*, void*) {
    return paNotInitialized;
}
PaError Pa_StartStream(PaStream*) {
    return paNotInitialized;
}
PaError Pa_WriteStream(PaStream*, const void*, unsigned long) {
    return paNotInitialized;
}
PaError Pa_StopStream(PaStream*) {
    return paNotInitialized;
}
PaError Pa_CloseStream(PaStream*) {
    return paNotInitialized;
}
}
