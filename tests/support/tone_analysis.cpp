// Tone analysis of captured or decoded audio.

#include "support/test_env.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace testenv {

double EstimateFrequency(const std::vector<std::int16_t>& interleaved, int channels, int channel,
                         std::size_t startFrame, std::size_t frameCount, int sampleRate) {
    if (channels <= 0 || channel < 0 || channel >= channels || sampleRate <= 0) {
        return 0;
    }
    // Whole frames only; samples of an incomplete last frame are ignored.
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    if (startFrame >= frames) {
        return 0;
    }
    const std::size_t count = std::min(frameCount, frames - startFrame);
    std::vector<double> x(count);
    double mean = 0;
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = interleaved[(startFrame + i) * static_cast<std::size_t>(channels) +
                           static_cast<std::size_t>(channel)];
        mean += x[i];
    }
    if (count == 0) {
        return 0;
    }
    mean /= static_cast<double>(count);
    double peak = 0;
    for (double& v : x) {
        // Removing the mean centres the wave on zero; a constant offset larger than the tone would
        // otherwise leave no crossings. The peak is taken afterwards, so a constant level counts
        // as silent.
        v -= mean;
        peak = std::max(peak, std::abs(v));
    }
    constexpr double kSilentPeak = 64;
    if (peak < kSilentPeak) {
        return 0;
    }
    // Upward zero crossings, each counted only after the signal has been clearly negative
    // (hysteresis against noise near zero), placed between samples by linear interpolation.
    const double arm = -0.3 * peak;
    bool armed = false;
    std::size_t crossings = 0;
    double first = 0;
    double last = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (x[i] < arm) {
            armed = true;
        }
        if (armed && x[i - 1] < 0 && x[i] >= 0) {
            // Samples of -300 and 100 put the crossing at 300 / 400 = 0.75 of the way from i - 1
            // to i. The divisor cannot be 0, as x[i - 1] is negative and x[i] is not.
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (crossings == 0) {
                first = at;
            }
            last = at;
            ++crossings;
            armed = false;
        }
    }
    if (crossings < 2 || last <= first) {
        return 0;
    }
    // N crossings enclose N - 1 periods: 11 crossings spanning 1002.27 frames at 44100 Hz give 10
    // * 44100 / 1002.27, about 440 Hz.
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

std::int64_t FirstNonSilentFrame(const std::vector<std::int16_t>& interleaved, int channels,
                                 int threshold) {
    if (channels <= 0) {
        return -1;
    }
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        if (std::abs(static_cast<int>(interleaved[i])) > threshold) {
            // Any channel can end the silence: in stereo, sample 7 is the second channel of frame
            // 3. A sample exactly at the threshold is still silent.
            return static_cast<std::int64_t>(i / static_cast<std::size_t>(channels));
        }
    }
    return -1;
}

std::size_t LongestSilence(const std::vector<std::int16_t>& interleaved, int channels,
                           std::size_t startFrame, int threshold) {
    if (channels <= 0) {
        return 0;
    }
    const std::size_t step = static_cast<std::size_t>(channels);
    const std::size_t frames = interleaved.size() / step;
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t frame = startFrame; frame < frames; ++frame) {
        bool silent = true;
        for (std::size_t c = 0; c < step; ++c) {
            if (std::abs(static_cast<int>(interleaved[frame * step + c])) > threshold) {
                silent = false;
                break;
            }
        }
        // One loud channel resets the run. Updating longest on every frame also counts a run that
        // reaches the end: silent, silent, loud, silent, silent, silent gives 3. A startFrame past
        // the end gives 0.
        run = silent ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace testenv
