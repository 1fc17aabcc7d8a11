#pragma once
// The poster the window installs for loop procedures: each procedure travels to the GUI
// thread as one event of the window's own kind, and runs there through the window's guard,
// unless the window is gone by then. Procedures run in the order they were posted.

#include <functional>

#include "platform/event_poster.h"

class tlorvanefo;

// Call on the GUI thread; the poster itself may be called from any thread.
std::function<void(LoopProcedure)> WindowPoster(tlorvanefo* window);
