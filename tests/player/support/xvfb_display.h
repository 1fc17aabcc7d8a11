#pragma once
// A real X server for a test: Xvfb on a display number of its own, with xdotool for the
// user's pointer and keys and ImageMagick's import for pictures of the screen.

#include <chrono>
#include <string>
#include <vector>

namespace playertest {

class XvfbDisplay {
public:
    XvfbDisplay(int width = 1280, int height = 800);
    // The X clients of an X server that runs already (a child case on its parent's Xvfb),
    // by its display name (":N"); the server is not ended here.
    explicit XvfbDisplay(const std::string& existingName);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ok() const { return (pid_ > 0 || !owned_) && !name_.empty(); }
    // ":N", the value of DISPLAY for programs on this server.
    const std::string& Name() const { return name_; }

    struct Window {
        unsigned long id = 0;
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The visible top-level window with this title, once it is mapped; id 0 when none came.
    Window WaitForWindow(const std::string& title,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    Window Geometry(unsigned long id) const;
    // A left click at (x, y) inside the window.
    bool ClickAt(const Window& window, int x, int y) const;
    // Types keys (xdotool key names, e.g. "ctrl+a", "Return") into the focused window.
    bool Key(const std::string& keys) const;
    bool Type(const std::string& text) const;
    // A picture of the whole screen.
    bool Screenshot(const std::string& pngPath) const;

private:
    // Runs an X client on this display; its exit status, its output in *output.
    int RunClient(const std::vector<std::string>& argv, std::string* output = nullptr) const;

    int pid_ = -1;
    bool owned_ = true;
    std::string name_;
};

} // namespace playertest
