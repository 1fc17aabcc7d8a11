#pragma once
// The main thread's queue of cross-thread calls: a worker hands the main thread a call
// and waits until it has run; the main thread runs the queued calls when it asks.

#include <functional>

// Worker side: queues call for the main thread and blocks until it has run.
void RunOnMainThreadAndWait(std::function<void()> call);
// Main thread side: waits up to timeoutMs for a first call to arrive, then runs every
// queued call. With nothing queued it returns after the whole timeout.
void RunQueuedMainThreadCalls(int timeoutMs);
