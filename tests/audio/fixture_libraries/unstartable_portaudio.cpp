// A PortAudio with one output device whose streams open but never start: for the check of
// Pa_StartStream's result, which no real device refuses here. It exports every entry point
// the system calls; the streams it opens count themselves, and `open_stream_count` tells
// how many are still open.

#include <portaudio.h>

namespace {
int openStreams = 0;
int stream = 0;
const PaDeviceInfo kDevice = {2, "unstartable", 0, 0, 2, 0.01, 0.01, 0.1, 0.1, 44100.0};
} // namespace

extern "C" {
int open_stream_count() {
    return openStreams;
}

PaError Pa_Initialize() {
    return paNoError;
}
PaError Pa_Terminate() {
    return paNotInitialized;
}
const char* Pa_GetVersionText() {
    return "unstartable PortAudio";
}
PaDeviceIndex Pa_GetDeviceCount() {
    return 1;
}
PaDeviceIndex Pa_GetDefaultOutputDevice() {
    return 0;
}
PaDeviceIndex Pa_GetDefaultInputDevice() {
    return paNoDevice;
}
const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) {
    return device == 0 ? &kDevice : nullptr;
}
const PaHostApiInfo* Pa_GetHostApiInfo(PaHostApiIndex) {
    return nullptr;
}
PaError Pa_OpenStream(PaStream** opened, const PaStreamParameters*, const PaStreamParameters*,
                      double, unsigned long, PaStreamFlags, PaStreamCallback*, void*) {
    *opened = &stream;
    ++openStreams;
    return paNoError;
}
PaError Pa_StartStream(PaStream*) {
    return paDeviceUnavailable;
}
PaError Pa_WriteStream(PaStream*, const void*, unsigned long) {
    return paStreamIsStopped;
}
PaError Pa_StopStream(PaStream*) {
    return paStreamIsStopped;
}
PaError Pa_CloseStream(PaStream*) {
    --openStreams;
    return paNoError;
}
}
