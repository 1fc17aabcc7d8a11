#pragma once
// The about pages and the launch of the user's web browser. The browser is looked up in a
// fixed order of candidates and started from an argument vector, never through a shell,
// so the URL reaches it as one argument whatever it holds. Runs on the GUI thread; the
// lookups block it while `which` runs.

#include <cstdint>
#include <string>
#include <vector>

// The page of an about menu item, by its tag: 0 GCC, 1 Qt, 2 the audio library, 3
// SoundTouch, 4 Lorvane, 5 Qt's image support. "" for any other tag.
std::string AboutPageUrl(std::int32_t tag);

struct BrowserCandidate {
    enum class Kind {
        Command, // available when `which NAME` exits with status 0
        File,    // available when a file (or a link to one) exists at the path
    };
    Kind kind = Kind::Command;
    std::string name; // the command name or the file's path
};
using BrowserCandidates = std::vector<BrowserCandidate>;

// xdg-open, /usr/bin/sensible-browser, /etc/alternatives/x-www-browser, then firefox,
// konqueror, opera, mozilla, chrome and chromium.
BrowserCandidates DefaultBrowserCandidates();

// The first available candidate's name or path; "" when none is. `which` is started from
// an argument vector found on PATH; the path it prints goes to this program's standard
// output, as it always has.
std::string FindBrowser(const BrowserCandidates& candidates = DefaultBrowserCandidates());

// Starts the first available browser with the arguments {browser, url}, detached: it runs
// on in the background and is never waited for. Does nothing when no browser is found or
// the browser cannot be started.
void openinbrowser(const std::string& url,
                   const BrowserCandidates& candidates = DefaultBrowserCandidates());
