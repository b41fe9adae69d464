#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clap/clap.h"
#include "tarnel-host/EditorWindow.h"

namespace tarnel::host {

class HostContext;
class MainLoop;
class PluginInstance;

// One plug-in's editor (clap.gui, embedded X11) in a top-level window of the
// host's: opening it, the size negotiation both ways, showing and hiding,
// the close button, and a picture of it. The plug-in's own run loop (its X
// connection, its timers) is served by the main loop through the host's fd
// and timer support, as for any other plug-in request. Main thread only.
//
// Request log lines: "editor open WxH", "editor resized WxH", "editor
// shown", "editor hidden", "editor closed", "screenshot FILE" with "editor
// text: LINE" after it, "editor show refused by the plug-in", "editor
// set_size WxH refused", and "x11 error: TEXT request=MAJOR.MINOR" for a
// request the X server refused on the window's connection.
class PluginEditor {
public:
    // Opens the editor of `instance` in a new window titled `title`. Null
    // with the reason in `error` (no display, no X11 editor, a plug-in that
    // refuses); the plug-in is left without a gui then.
    static std::unique_ptr<PluginEditor> open(PluginInstance& instance, HostContext& context, MainLoop& loop,
                                              const std::string& title, std::string& error);
    // Closes the editor when it is still open.
    ~PluginEditor();
    PluginEditor(const PluginEditor&) = delete;
    PluginEditor& operator=(const PluginEditor&) = delete;

    // Handles what the window's server connection sent: a changed size, the
    // close button. False once the editor is closed.
    bool serve();
    bool isOpen() const { return window_ != nullptr; }
    bool isShown() const { return shown_; }

    // The plug-in's request_resize: the window takes the size, and the
    // plug-in, having asked, sizes its own view.
    bool requestResize(uint32_t width, uint32_t height);
    // A request_resize that came from another thread, acknowledged there.
    void applyResizeRequest(uint32_t width, uint32_t height);
    void show();
    void hide();
    // What a window manager does for its user: a new size for the window, a
    // click on the close button. The editor answers as for a real user.
    void resizeWindow(uint32_t width, uint32_t height);
    void requestClose();
    // Above every other window; the editor draws what comes to light on its own time.
    void raise();

    // The window's picture as a PNG file; also records the text the editor
    // publishes in its window's "_TARNEL_EDITOR_TEXT" property, line by line
    // ("editor text: LINE"), so what it showed can be checked without pixels.
    bool screenshot(const std::string& path, std::string& error);

    // hide, destroy, and the window goes.
    void close();

    // The property an editor of this project puts its text in.
    static constexpr const char* kTextProperty = "_TARNEL_EDITOR_TEXT";

private:
    PluginEditor(PluginInstance& instance, const clap_plugin_gui_t& gui, HostContext& context, MainLoop& loop,
                 std::unique_ptr<EditorWindow> window);
    // The window's new size from outside: negotiated with the plug-in.
    void windowResized(WindowSize size);
    void record(const std::string& line);
    static std::string sizeText(WindowSize size);

    PluginInstance& instance_;
    const clap_plugin_gui_t& gui_;
    HostContext& context_;
    MainLoop& loop_;
    std::unique_ptr<EditorWindow> window_;  // null once closed
    WindowSize size_;  // the size the plug-in's editor has, as agreed last
    bool shown_ = false;
    int watchedFd_ = -1;
};

}  // namespace tarnel::host
