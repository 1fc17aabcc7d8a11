#pragma once
// The sound layers under PortAudio (ALSA's library and JACK's client library) print their
// own diagnostics on standard error while PortAudio looks for devices: some 200 lines at
// every start on a machine without a sound card or a JACK server ("cannot find card",
// "jack server is not running"), which read like failures to a user who started the
// player from a terminal. Both libraries let a program choose where their diagnostics go.

// Gives the copies of those libraries that are already loaded (PortAudio brings them in)
// silent handlers; a library that is not loaded is left alone and not loaded. Call it
// after PortAudio is loaded and before it is initialised. The program's own messages are
// not touched. GUI thread (the loader's).
void SilenceSoundLayerDiagnostics();
