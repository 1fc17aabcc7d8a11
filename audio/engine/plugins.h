#pragma once
// The tempo/pitch plugin ("soundtouch") and the beat detector ("getbpm").
//
// Threads: AttachPlugin runs on the GUI thread before Start. From Start on only the player
// thread calls into an instance; SetTempoPitch hands changes over.

#include <atomic>
#include <cstdint>

#include "engine/streams.h"

// Player thread: the plugins' processing functions.
TDArFloat TempoPitchProcess(TDArFloat& block, void* processorHandle, void* processorHandle2,
                            Tovra_Data& data, const PluginSettings& settings);
TDArFloat BpmProcess(TDArFloat& block, void* processorHandle, void* processorHandle2,
                     Tovra_Data& data, const PluginSettings& settings);
// The blocks the beat detector has counted; -1 once it has reported and does not restart.
extern std::atomic<std::int32_t> BpmRoundCounter;
// Player thread: applies a pending tempo/pitch change to a "soundtouch" plugin's instance.
void ApplyPendingTempoPitch(Tovra_Plugin& plugin);
