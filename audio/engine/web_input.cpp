// The web input: a pipe, a reader thread that copies the stream's body into it, and the
// decoder (mpg123, opusfile or fdk-aac) that the player loop reads the pipe through.
//
// AddWebInput runs on the GUI thread before the player is started and blocks it for its
// waits and first reads. A failed add leaves nothing behind: the reader is stopped before
// the pipe is closed, the decoder is released and the input is removed.

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "engine/player_loop.h"
#include "engine/web_format.h"
#include "platform/call_queue.h"

namespace {

constexpr int kFormatPolls = 20;
constexpr int kFormatPollMs = 300;

void SleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Holds a half-made web input. Unless Keep() is called, its destruction undoes the add:
// stops the reader (its thread has ended when that returns), closes both pipe ends, frees
// the reader, releases the decoder opened so far and removes the input from the player.
class PendingWebInput {
public:
    PendingWebInput(Tovra_Player& player, Tovra_InStream& input) : player_(player), input_(input) {}
    PendingWebInput(const PendingWebInput&) = delete;
    PendingWebInput& operator=(const PendingWebInput&) = delete;
    ~PendingWebInput() {
        if (kept_) {
            return;
        }
        if (input_.WebReader) {
            input_.WebReader->StopReading();
        }
        input_.PipeReadStream_.reset();
        input_.PipeWriteStream_.reset();
        input_.WebReader.reset();
        ReleaseInputDecoder(input_);
        if (!player_.Inputs.empty() && player_.Inputs.back().get() == &input_) {
            player_.Inputs.pop_back();
        }
    }
    void Keep() { kept_ = true; }

private:
    Tovra_Player& player_;
    Tovra_InStream& input_;
    bool kept_ = false;
};

// The pipe and the reader thread that copies the stream's body into it.
bool StartReader(Tovra_InStream& input, const std::string& address, bool icyWanted) {
    int readFd = -1;
    int writeFd = -1;
    if (!OpenPipe(readFd, writeFd)) {
        return false;
    }
    input.PipeReadHandle = readFd;
    input.PipeWriteHandle = writeFd;
    input.PipeReadStream_ = std::make_unique<PipeReadStream>(readFd);
    input.PipeWriteStream_ = std::make_unique<PipeWriteStream>(writeFd);

    input.WebReader = std::make_unique<TThreadHttpGetter>(address, input.PipeWriteStream_.get());
    input.WebReader->IcyWanted.store(icyWanted, std::memory_order_release);
    input.WebReader->Start();
    return true;
}

// The stream's format: the forced one, else what the reader recognises while it runs. A
// reader that has ended will not find a format any more: the wait stops then.
std::optional<WebFormat> WaitForFormat(TThreadHttpGetter& reader, std::int32_t forcedFormat) {
    for (int poll = 0; poll < kFormatPolls; ++poll) {
        if (reader.DetectedFormat.load(std::memory_order_acquire) != StreamFormat::Unknown ||
            !reader.ReaderActive.load(std::memory_order_acquire)) {
            break;
        }
        SleepMs(kFormatPollMs);
    }
    if (!reader.ReaderActive.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    // A forced format overrides the reader's; any other value than the four chooses none.
    const auto forced = static_cast<WebFormat>(forcedFormat);
    return forced == WebFormat::Unknown
               ? WebFormatOf(reader.DetectedFormat.load(std::memory_order_acquire))
               : forced;
}

// The decoder's set-up for the format, by the decoder's owner.
DecoderSetUp SetUpDecoder(Tovra_InStream& input, WebFormat format, std::int32_t targetOutput,
                          std::int32_t sampleKind, std::int32_t blockFrames, bool icyWanted) {
    const auto done = [](bool ok) { return ok ? DecoderSetUp::Done : DecoderSetUp::Failed; };
    switch (format) {
    case WebFormat::Aac:
        return done(SetUpFdkAacInput(input, targetOutput, sampleKind, blockFrames));
    case WebFormat::Opus:
        return SetUpOpusFileInput(input, targetOutput, sampleKind,
                                  blockFrames == -1 ? 4096 : blockFrames);
    case WebFormat::Mp3:
        return done(SetUpMpg123Input(input, targetOutput, sampleKind, blockFrames, icyWanted));
    default:
        return DecoderSetUp::Failed; // no format known, none forced
    }
}

} // namespace

std::int32_t Tovra_Player::AddWebInput(const char* url, std::int32_t targetOutput,
                                       std::int32_t sampleKind, std::int32_t blockFrames,
                                       std::int32_t forcedFormat, bool icyWanted) {
    if (blockFrames < 1 && blockFrames != -1) {
        return -1; // no block can be read in that size
    }
    Inputs.push_back(std::make_unique<Tovra_InStream>());
    const auto index = static_cast<std::int32_t>(Inputs.size() - 1);
    Tovra_InStream& input = *Inputs.back();
    Tovra_Data& data = input.StreamData;
    PendingWebInput pending(*this, input);
    data.EndpointKind = kEndpointWeb;

    if (!StartReader(input, url != nullptr ? url : "", icyWanted)) {
        return -1;
    }
    const std::optional<WebFormat> format = WaitForFormat(*input.WebReader, forcedFormat);
    if (!format) {
        return -1;
    }

    data.RunState.store(RunStateCode::Playing, std::memory_order_release);
    data.Position = 0;
    data.ReadCount = 0;
    data.CanSeek = false;
    switch (SetUpDecoder(input, *format, targetOutput, sampleKind, blockFrames, icyWanted)) {
    case DecoderSetUp::Done:
        break;
    case DecoderSetUp::KeptDisabled:
        pending.Keep();
        return -1;
    case DecoderSetUp::Failed:
        return -1;
    }

    SleepMs(10);
    if (data.DecoderKind == kDecoderNone) {
        return -1;
    }
    data.Enabled = true;
    pending.Keep();
    return index;
}
