#pragma once
// Hands loop procedures from worker threads to the GUI thread. The window installs a
// poster that queues the procedure to its event loop; until one is installed nothing
// is posted. Posting never waits for the procedure to run.

#include <functional>

using LoopProcedure = std::function<void()>; // empty = not set

// Installs the poster (any thread; an empty function removes it).
void SetEventPoster(std::function<void(LoopProcedure)> poster);
// Posts procedure through the installed poster; an empty procedure is not posted.
void PostLoopProcedure(const LoopProcedure& procedure);
