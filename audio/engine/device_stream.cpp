/*
 * Forwards stream operations to the PortAudio function table, testing the entries for null before
 * calling through them. Shutdown lives in the owning pointer's deleter, so reopening, closing and
 * destruction all end a stream the same way.
 */
#include "engine/device_stream.h"

#include "bindings/portaudio_binding.h"

PaError DeviceStream::Open(const PaStreamParameters& parameters, double sampleRate,
                           unsigned long framesPerBuffer) {
    // The old stream goes first, so a failed open leaves the object empty rather than holding the
    // previous stream.
    Close();
    if (PortAudioApi.Pa_OpenStream == nullptr) {
        return paNotInitialized;
    }
    PaStream* stream = nullptr;
    // Null input parameters make the stream output-only; the null callback selects blocking mode,
    // which Write needs.
    const PaError opened = PortAudioApi.Pa_OpenStream(&stream, nullptr, &parameters, sampleRate,
                                                      framesPerBuffer, paClipOff, nullptr, nullptr);
    if (opened == paNoError) {
        stream_.reset(stream);
    }
    return opened;
}

PaError DeviceStream::Start() {
    if (stream_ == nullptr || PortAudioApi.Pa_StartStream == nullptr) {
        return paBadStreamPtr;
    }
    return PortAudioApi.Pa_StartStream(stream_.get());
}

void DeviceStream::Write(const void* frames, unsigned long count) {
    if (stream_ != nullptr && PortAudioApi.Pa_WriteStream != nullptr) {
        PortAudioApi.Pa_WriteStream(stream_.get(), frames, count);
    }
}

void DeviceStream::Stop() {
    if (stream_ != nullptr && PortAudioApi.Pa_StopStream != nullptr) {
        PortAudioApi.Pa_StopStream(stream_.get());
    }
}

void DeviceStream::Closer::operator()(PaStream* stream) const noexcept {
    if (PortAudioApi.Pa_StopStream != nullptr && PortAudioApi.Pa_CloseStream != nullptr) {
        PortAudioApi.Pa_StopStream(stream);
        PortAudioApi.Pa_CloseStream(stream);
    }
}
