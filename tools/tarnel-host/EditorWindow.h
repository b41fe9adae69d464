#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel-host/Png.h"
#include "tarnel-host/XConnection.h"

namespace tarnel::host {

struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The host's top-level X11 window that a plug-in's editor is embedded in,
// on a connection of its own. It knows nothing of the plug-in: it reports
// what happened to it (takeEvents) and does what it is told. Main thread only.
class EditorWindow {
public:
    // What happened since the last takeEvents.
    struct Events {
        bool closeRequested = false;  // the close button (the window manager's WM_DELETE_WINDOW)
        bool destroyed = false;       // someone else destroyed the window
        std::optional<WindowSize> resized;  // the latest size the server reported, when it changed
    };

    // Creates the window (not mapped yet) at `size`, titled `title` (UTF-8),
    // taking part in the WM_DELETE_WINDOW protocol. A window that is not
    // `resizable` asks the window manager to keep its size. Null with the
    // reason in `error`.
    static std::unique_ptr<EditorWindow> create(std::unique_ptr<XConnection> connection, const std::string& title,
                                                WindowSize size, bool resizable, std::string& error);
    // Destroys the window (and whatever is still embedded in it) and closes the connection.
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // The X window id a plug-in embeds its editor in; 0 once destroyed by someone else.
    unsigned long id() const { return window_; }
    // Readable when the server sent something.
    int fd() const { return connection_->fd(); }
    unsigned errors() const { return connection_->errors(); }
    // The size the server reported last (at first the size it was made with).
    WindowSize size() const { return size_; }

    void map();
    void unmap();
    // Puts the window above every other, so that all of it shows.
    void raise();
    // Asks for a new size; the server's answer comes as Events::resized, as
    // any other change of size does.
    void resize(WindowSize size);
    // Sends the window the close request a window manager sends when the
    // user clicks its close button.
    void requestClose();

    // Handles what the server sent so far.
    Events takeEvents();

    // The window's picture as the screen shows it, the embedded editor
    // included (what covers it shows instead: raise it first and give the
    // editor time to draw). False with the reason when the window is not
    // viewable or not wholly on the screen.
    bool capture(RgbImage& image, std::string& error);
    // The text property `property` (UTF-8, lines split at line feeds) of the
    // windows embedded in this one, in stacking order; empty when none has it.
    std::vector<std::string> childText(const char* property);

private:
    EditorWindow(std::unique_ptr<XConnection> connection, unsigned long window, WindowSize size, bool resizable);
    void setSizeHints(WindowSize size);

    std::unique_ptr<XConnection> connection_;
    unsigned long window_;
    WindowSize size_;
    bool resizable_;
    unsigned long protocolsAtom_ = 0;
    unsigned long deleteAtom_ = 0;
};

}  // namespace tarnel::host
