#pragma once
// The audio library's procedural interface: plain functions that address a player by its
// slot number and its inputs, outputs and plugins by the indexes the add functions gave.
//
// Threads: every function runs on the caller's thread, which must be one and the same
// thread (the GUI thread); FlatNewPlayer, FlatShutdown, FlatScanDevices and FlatResetDevices
// block it for their waits.
//
// The player check: every function with a `player` argument, except FlatSlotInUse and
// FlatNewPlayer, does nothing and gives its failure value (-1, false, 0, 0.0, "") unless
// the slot table is not empty, the index lies in it, the slot is in use and holds a
// player. Indexes of inputs, outputs and plugins must be ones the add functions returned.
// Errors raised by an engine operation (a WAV file that cannot be created) reach the
// caller as exceptions.

#include <cstdint>
#include <string>
#include <vector>

#include "loader/device_infos.h"
#include "platform/event_poster.h"

bool FlatAnySlotInUse();
bool FlatSlotInUse(int32_t player);

int32_t FlatAddOutputGain(int32_t player, int32_t output, double gainLeft, double gainRight);
// A gain of exactly -1.0 keeps that side's gain; the stage's switch is set in every call.
void FlatSetOutputGain(int32_t player, int32_t output, double gainLeft, double gainRight,
                       bool enable);

// The latest ICY text of an MP3 input whose reader asked for ICY data: *icyText points at
// a copy that stays valid until the next call (null while the stream has sent none).
// Gives -1 and leaves *icyText untouched for other inputs and before the first block.
int32_t FlatGetIcyText(int32_t player, int32_t input, const char** icyText);
// 0 MP3, 1 Opus, 2 AAC, -1 not (yet) recognised.
int32_t FlatGetWebFormat(int32_t player, int32_t input);
// The station headers the reader kept (lower case).
std::string FlatGetAudioInfoHeader(int32_t player, int32_t input);
std::string FlatGetDescriptionHeader(int32_t player, int32_t input);
std::string FlatGetGenreHeader(int32_t player, int32_t input);
std::string FlatGetNameHeader(int32_t player, int32_t input);
std::string FlatGetUrlHeader(int32_t player, int32_t input);

// Throws std::runtime_error when the file cannot be created.
int32_t FlatAddWaveFileOutput(int32_t player, const char* filePath, double sampleRate,
                              int32_t channels, int32_t sampleKind, int32_t blockFrames,
                              int32_t fileKind);
int32_t FlatAddDeviceOutput(int32_t player, int32_t device, double latency, double sampleRate,
                            int32_t channels, int32_t sampleKind, int32_t blockFrames,
                            int32_t chunkFrames);
int32_t FlatAddWebInput(int32_t player, const char* url, int32_t targetOutput, int32_t sampleKind,
                        int32_t blockFrames, int32_t forcedFormat, bool icyWanted);
int32_t FlatAttachPlugin(int32_t player, const char* pluginName, double sampleRate,
                         int32_t channels);
void FlatSetTempoPitch(int32_t player, int32_t plugin, float tempo, float pitch, bool enable);
void FlatSetInputMeterMode(int32_t player, int32_t input, int32_t meterMode);
double FlatGetPeakLeft(int32_t player, int32_t input);
double FlatGetPeakRight(int32_t player, int32_t input);
double FlatGetInputRate(int32_t player, int32_t input);
int32_t FlatGetInputChannels(int32_t player, int32_t input);

void FlatStartWithOptions(int32_t player, bool keepAfterEnd, int32_t repeatCount, bool startPaused);
void FlatStart(int32_t player, int32_t repeatCount);
void FlatStartPaused(int32_t player, int32_t repeatCount);
void FlatResume(int32_t player);
void FlatStop(int32_t player);
void FlatPause(int32_t player);
// Set before Start: the player thread reads the handler while it plays.
void FlatSetOnBlock(int32_t player, int32_t input, LoopProcedure handler);

bool FlatCanLoadLibrary(const char* libraryPath);
int32_t FlatLoadLibraries(const char* portAudioPath, const char* secondPath, const char* mpg123Path,
                          const char* fourthPath, const char* fifthPath, const char* opusFilePath,
                          const char* seventhPath, const char* fdkAacPath);
int32_t FlatLoadPluginLibrary(const char* pluginName, const char* libraryPath);
// Both end PortAudio for a moment. They first wait, as a take-over does, for stopped
// loops to close their device streams; while a stream plays or is paused, or a loop will not
// end, they leave the device layer, the table and its copies as they are.
void FlatScanDevices();
void FlatResetDevices();

// Gives the slot a new player, taking the slot over from an old player: the old one is
// released and destroyed once its loop has ended. A loop still running after about 2 s
// (blocked in a read of a server that sends next to nothing) has its readers stopped, so
// that it ends and its player is destroyed too; one that does not end even then is left
// to finish on its own. False only for a negative slot.
bool FlatNewPlayer(int32_t player);
// Stops every player, destroys those whose loops end and unloads the libraries. A loop
// that does not end even after its readers were stopped keeps the libraries loaded, so
// that no thread ever calls into an unloaded library.
void FlatShutdown();

// Copies of the engine's device table, made by FlatScanDevices (and, for the numbers,
// FlatResetDevices).
extern std::vector<Tovra_DeviceInfos> FlatDeviceTable;
extern int32_t FlatDeviceCount, FlatDefaultInputDevice, FlatDefaultOutputDevice;
