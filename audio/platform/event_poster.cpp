#include "platform/event_poster.h"

#include <memory>
#include <mutex>

namespace {
// The poster is swapped rarely and read on every block: a shared pointer copied under a
// short lock keeps a poster alive while it runs, even when another thread replaces it.
std::mutex posterMutex;
std::shared_ptr<const std::function<void(LoopProcedure)>> installedPoster;
} // namespace

void SetEventPoster(std::function<void(LoopProcedure)> poster) {
    auto next = poster
                    ? std::make_shared<const std::function<void(LoopProcedure)>>(std::move(poster))
                    : nullptr;
    std::lock_guard<std::mutex> lock(posterMutex);
    installedPoster = std::move(next);
}

void PostLoopProcedure(const LoopProcedure& procedure) {
    if (!procedure) {
        return;
    }
    std::shared_ptr<const std::function<void(LoopProcedure)>> poster;
    {
        std::lock_guard<std::mutex> lock(posterMutex);
        poster = installedPoster;
    }
    if (poster) {
        (*poster)(procedure);
    }
}
