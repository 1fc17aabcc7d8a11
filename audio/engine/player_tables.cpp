// The stream record's defaults; the constructors and destructors of the stream, stage and
// plugin classes.

#include "engine/player.h"

void ResetStreamData(Tovra_Data& data) {
    data.Enabled = false;
    data.EndpointKind = -1;
    data.CanSeek = false;
    data.RunState.store(RunStateCode::Ended, std::memory_order_relaxed);
    data.Samples.clear();
    data.FirstBytes.clear();
    data.GainEffectIndex = -1;
    data.GainLeft.store(0.0, std::memory_order_relaxed);
    data.GainRight.store(0.0, std::memory_order_relaxed);
    data.PositionMode = 0;
    data.MeterMode.store(MeterModeCode::Off, std::memory_order_relaxed);
    data.PeakLeft.store(0.0f, std::memory_order_relaxed);
    data.PeakRight.store(0.0f, std::memory_order_relaxed);
    data.MeterHistoryMode = 0;
    data.RequestFrames = 0;
    data.ReadCount = 0;
    data.SourceRate = 44100.0;
    data.SampleRate = 44100.0;
    data.SampleKind = -1;
    data.ChannelCount = -1;
    data.DecoderHandle = nullptr;
    data.OpusHandle = nullptr;
    data.SourceName.clear();
    data.DecoderKind = kDecoderNone;
    data.BytesPerSample = 0;
    data.Bpm = 0.0f;
    data.TargetOutput = -1;
    data.Position = 0;
    data.SeekTarget.store(0, std::memory_order_relaxed);
}

Tovra_InStream::Tovra_InStream() {
    ResetStreamData(StreamData);
}

// The end of play (or a failed add) has normally released the reader, the pipe and the
// decoder already. Should an input still hold a reader, it is stopped before the pipe's
// ends are closed, so that no thread ever writes into a descriptor that is gone.
Tovra_InStream::~Tovra_InStream() {
    Effects.clear();
    WebReader.reset();
    PipeReadStream_.reset();
    PipeWriteStream_.reset();
}

Tovra_OutStream::Tovra_OutStream() {
    ResetStreamData(StreamData);
}

// The device stream and the WAV file belong to the end of play; only the stages go here.
Tovra_OutStream::~Tovra_OutStream() {
    Effects.clear();
}

Tovra_DSP::~Tovra_DSP() {
    if (Analyzer != nullptr && FreeAnalyzer != nullptr) {
        FreeAnalyzer(Analyzer);
    }
    Analyzer = nullptr;
}

Tovra_Plugin::Tovra_Plugin() {
    for (auto& setting : Settings) {
        setting = -1.0L;
    }
}
