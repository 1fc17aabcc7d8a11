// A small player on the audio library's procedural interface, for the benchmarks: plays one
// stream URL on the default output device for a number of seconds (or, in soak mode, reports
// its resident memory and open file descriptors every interval until the time is up), or
// starts and stops a player on it a number of times as the window's Start and Stop do and
// reports the process's open descriptors and threads every hundred cycles.
//
//   lorvane_bench_driver URL SECONDS [--soak INTERVAL_SECONDS]
//   lorvane_bench_driver URL CYCLES --cycles
//
// Exit codes: 0 played, 2 bad arguments, 3 libraries did not load, 4 the stream did not open.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "ovra_flat.h"

namespace {

std::string ExecutableDir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

int OpenFileDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count - 3; // ".", ".." and the directory's own descriptor
}

int Threads() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

bool LoadLibraries() {
    const std::string lib = ExecutableDir() + "/lib/";
    const std::string portAudio = lib + "libportaudio.so.2";
    const std::string mpg123 = lib + "libmpg123.so.0";
    const std::string opusFile = lib + "libopusfile.so.0";
    const std::string fdkAac = lib + "libfdk-aac.so.2";
    if (FlatLoadLibraries(portAudio.c_str(), "", mpg123.c_str(), "", "", opusFile.c_str(), "",
                          fdkAac.c_str()) == 0) {
        return true;
    }
    return FlatLoadLibraries("system", "system", "system", "", "", "", "", "system") == 0;
}

// Slot 0 set up and started as the window's Start does: the take-over, the input (float
// samples, 16384-value blocks, ICY wanted), the device output and its gain, levels after the
// effects. The input's index, or -1 when the stream did not open.
std::int32_t StartLikeTheWindow(const std::string& url) {
    const std::int32_t player = 0;
    FlatNewPlayer(player);
    const std::int32_t input = FlatAddWebInput(player, url.c_str(), -1, 0, 16384, -1, true);
    if (input < 0) {
        return -1;
    }
    const std::int32_t output =
        FlatAddDeviceOutput(player, -1, -1.0, FlatGetInputRate(player, input),
                            FlatGetInputChannels(player, input), 0, 16384, -1);
    if (output >= 0) {
        FlatAddOutputGain(player, output, 1.0, 1.0);
    }
    FlatSetInputMeterMode(player, input, 2);
    FlatStart(player, 0);
    return input;
}

int RunCycles(const std::string& url, int cycles) {
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (StartLikeTheWindow(url) < 0) {
            std::fprintf(stderr, "cycle %d: the stream did not open\n", cycle);
            FlatShutdown();
            return 4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FlatStop(0);
        if (cycle == 1 || cycle % 100 == 0) {
            std::printf("cycles %d: open fds %d, threads %d, rss %ld KiB\n", cycle,
                        OpenFileDescriptors(), Threads(), ResidentKiB());
            std::fflush(stdout);
        }
    }
    FlatShutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[3]) == "--cycles") {
        const int cycles = std::atoi(argv[2]);
        if (cycles <= 0) {
            std::fprintf(stderr, "bad arguments\n");
            return 2;
        }
        if (!LoadLibraries()) {
            std::fprintf(stderr, "the audio libraries did not load\n");
            return 3;
        }
        FlatScanDevices();
        return RunCycles(argv[1], cycles);
    }
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL SECONDS [--soak INTERVAL_SECONDS]\n", argv[0]);
        std::fprintf(stderr, "       %s URL CYCLES --cycles\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const int seconds = std::atoi(argv[2]);
    const int soakInterval = argc == 5 ? std::atoi(argv[4]) : 0;
    if (seconds <= 0 || (argc == 5 && (std::string(argv[3]) != "--soak" || soakInterval <= 0))) {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    if (!LoadLibraries()) {
        std::fprintf(stderr, "the audio libraries did not load\n");
        return 3;
    }
    FlatScanDevices();

    const std::int32_t player = 0;
    const std::int32_t input = StartLikeTheWindow(url);
    if (input < 0) {
        std::fprintf(stderr, "the stream did not open\n");
        FlatShutdown();
        return 4;
    }
    std::printf("started\n");
    std::fflush(stdout);

    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto nextReport = start + std::chrono::seconds(soakInterval);
    // The slot stays in use after the stream ends; the format reads -1 once the loop has.
    while (std::chrono::steady_clock::now() < end && FlatGetWebFormat(player, input) >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (soakInterval > 0 && std::chrono::steady_clock::now() >= nextReport) {
            const auto minutes =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                60.0;
            std::printf("soak %.1f min: rss %ld KiB, open fds %d, peak %.3f\n", minutes,
                        ResidentKiB(), OpenFileDescriptors(), FlatGetPeakLeft(player, input));
            std::fflush(stdout);
            nextReport += std::chrono::seconds(soakInterval);
        }
    }
    if (FlatGetWebFormat(player, input) < 0) {
        std::fprintf(stderr, "the stream ended before the time was up\n");
    }
    FlatStop(player);
    FlatShutdown();
    return 0;
}
