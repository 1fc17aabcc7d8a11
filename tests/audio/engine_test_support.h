#pragma once
// Helpers of the player engine's tests: waiting for a condition, players that are always
// run to their end before they are freed, a counting event poster, and WAV file reading.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/player.h"
#include "loader/library_loader.h"
#include "support/file_bytes.h"
#include "support/test_env.h"
#include "support/wait_until.h"

namespace enginetest {

using namespace std::chrono_literals;

using testenv::Le32;
using testenv::ReadFile;
using testenv::WaitUntil;

inline bool LoopEnded(const Tovra_Player& player) {
    return !player.Usable.load();
}

// Frees a player only after its loop has ended, as the slot functions do: a test that
// fails half-way must not leave a thread running on a freed player.
struct PlayerDeleter {
    void operator()(Tovra_Player* player) const {
        if (player == nullptr) {
            return;
        }
        if (player->Usable.load()) {
            player->Release();
            if (!WaitUntil([&] { return LoopEnded(*player); }, 15s)) {
                ADD_FAILURE() << "the player's loop did not end; it is left running";
                return;
            }
        }
        delete player;
    }
};
using PlayerPtr = std::unique_ptr<Tovra_Player, PlayerDeleter>;
inline PlayerPtr NewPlayer() {
    return PlayerPtr(new Tovra_Player);
}

// Installs a poster that runs every posted procedure at once, on the posting thread, for
// the life of the object.
class DirectPoster {
public:
    DirectPoster() {
        SetEventPoster([](LoopProcedure procedure) { procedure(); });
    }
    ~DirectPoster() { SetEventPoster({}); }
    DirectPoster(const DirectPoster&) = delete;
    DirectPoster& operator=(const DirectPoster&) = delete;
};

// An input the loop treats as playing but that has no decoder: each read gives nothing.
inline std::unique_ptr<Tovra_InStream> InputWithoutDecoder() {
    auto input = std::make_unique<Tovra_InStream>();
    input->StreamData.Enabled = true;
    input->StreamData.RunState.store(RunStateCode::Playing);
    return input;
}

// The 16-bit samples of a WAV file written by the engine (46-byte header).
inline std::vector<std::int16_t> WaveSamples(const std::vector<std::uint8_t>& file) {
    std::vector<std::int16_t> samples;
    for (std::size_t at = 46; at + 1 < file.size(); at += 2) {
        samples.push_back(static_cast<std::int16_t>(file[at] | file[at + 1] << 8));
    }
    return samples;
}

// A scratch folder removed with its files when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr ? base : "/tmp") + "/lorvane-engine-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchDir() {
        for (const auto& file : files_) {
            unlink(file.c_str());
        }
        if (!path_.empty()) {
            rmdir(path_.c_str());
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string File(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

} // namespace enginetest
