/*
 * Mediates between a plug-in's embedded gui and the X11 window that holds it. Opening runs in a
 * fixed order: create the gui, ask its size, make the window, set the parent, then show; a failure
 * on the way undoes what was done. From then on serve() takes the window's events, and size
 * changes from either side are settled against `size_`, the last agreed size, which stops the two
 * sides from answering each other for ever. A null `window_` marks the editor as closed, and the
 * calls that need a window check it first.
 */
#include "tarnel-host/PluginEditor.h"

#include "tarnel-host/HostContext.h"
#include "tarnel-host/MainLoop.h"
#include "tarnel-host/PluginInstance.h"

namespace tarnel::host {

namespace {

// Destroys a plug-in's gui on the way out of a failed open.
class GuiUndo {
public:
    GuiUndo(const clap_plugin_gui_t& gui, const clap_plugin_t* plugin) : gui_(gui), plugin_(plugin) {}
    ~GuiUndo()
    {
        if (plugin_)
            gui_.destroy(plugin_);
    }
    // A copy would destroy the same gui twice.
    GuiUndo(const GuiUndo&) = delete;
    GuiUndo& operator=(const GuiUndo&) = delete;
    // Disarms the destructor once the gui has another owner.
    void release() { plugin_ = nullptr; }

private:
    const clap_plugin_gui_t& gui_;
    const clap_plugin_t* plugin_;
};

}  // namespace

std::unique_ptr<PluginEditor> PluginEditor::open(PluginInstance& instance, HostContext& context, MainLoop& loop,
                                                 const std::string& title, std::string& error)
{
    const clap_plugin_t* plugin = instance.plugin();
    const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    if (!gui) {
        error = "the plug-in has no editor (it offers no clap.gui)";
        return nullptr;
    }
    if (!gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false)) {
        error = "the plug-in has no editor to embed in an X11 window";
        return nullptr;
    }
    // The display first: without one the plug-in is not bothered at all.
    std::unique_ptr<XConnection> connection =
        XConnection::open([&context](const std::string& text) { context.record("x11 error: " + text); }, error);
    if (!connection)
        return nullptr;
    // Declared before the undo, so that on a failure the gui goes before the window it may sit in.
    std::unique_ptr<EditorWindow> window;
    if (!gui->create(plugin, CLAP_WINDOW_API_X11, false)) {
        error = "the plug-in could not create its editor";
        return nullptr;
    }
    // Armed only after create succeeded, so destroy is not called for a gui that was never made.
    GuiUndo undo(*gui, plugin);
    WindowSize size;
    if (!gui->get_size(plugin, &size.width, &size.height) || size.width == 0 || size.height == 0) {
        error = "the plug-in's editor has no size";
        return nullptr;
    }
    window = EditorWindow::create(std::move(connection), title, size, gui->can_resize(plugin), error);
    if (!window)
        return nullptr;
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = window->id();
    if (!gui->set_parent(plugin, &parent)) {
        error = "the plug-in's editor would not go into the host's window";
        return nullptr;
    }
    // No step below returns a failure, and from here close() is what destroys the gui.
    undo.release();
    // An editor may settle on another size while it attaches; the window follows it.
    WindowSize attached;
    if (gui->get_size(plugin, &attached.width, &attached.height) && attached.width > 0 && attached.height > 0 &&
        attached != size) {
        window->resize(attached);
        size = attached;
    }
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<PluginEditor> editor(new PluginEditor(instance, *gui, context, loop, std::move(window)));
    // Set before show, because a plug-in may ask for a resize from inside that call and
    // requestResize compares with this value.
    editor->size_ = size;
    // The plug-in is told first, so that its view is ready when the window appears.
    if (!gui->show(plugin))
        editor->record("editor show refused by the plug-in");
    editor->window_->map();
    editor->shown_ = true;
    editor->record("editor open " + sizeText(size));
    return editor;
}

PluginEditor::PluginEditor(PluginInstance& instance, const clap_plugin_gui_t& gui, HostContext& context,
                           MainLoop& loop, std::unique_ptr<EditorWindow> window)
    : instance_(instance), gui_(gui), context_(context), loop_(loop), window_(std::move(window))
{
    // The descriptor is kept so that close() can unwatch the same one.
    watchedFd_ = window_->fd();
    loop_.watchHostFd(watchedFd_);
    context_.setResizeHandler([this](uint32_t width, uint32_t height) { return requestResize(width, height); });
}

PluginEditor::~PluginEditor() { close(); }

void PluginEditor::close()
{
    // Makes a second call harmless, as when the destructor runs after an explicit close.
    if (!window_)
        return;
    // The handler holds a bare pointer to this editor, so it has to go before the editor does. The
    // descriptor is likewise unwatched while the window still holds its connection.
    context_.setResizeHandler(nullptr);
    loop_.unwatchHostFd(watchedFd_);
    const clap_plugin_t* plugin = instance_.plugin();
    if (shown_)
        gui_.hide(plugin);
    shown_ = false;
    gui_.destroy(plugin);
    // The plug-in has taken its view out; the window and the connection go now.
    window_.reset();
    record("editor closed");
}

bool PluginEditor::serve()
{
    if (!window_)
        return false;
    const EditorWindow::Events events = window_->takeEvents();
    // Closing wins over a resize that arrived in the same batch, which is then dropped.
    if (events.closeRequested || events.destroyed) {
        close();
        return false;
    }
    if (events.resized)
        windowResized(*events.resized);
    return true;
}

// The plug-in is not called back from here. When the window later reports the new size,
// windowResized finds it equal to `size_` and stops.
bool PluginEditor::requestResize(uint32_t width, uint32_t height)
{
    if (!window_ || width == 0 || height == 0)
        return false;
    const WindowSize size{width, height};
    window_->resize(size);
    // The window is resized in any case, but only a real change is logged.
    if (size != size_) {
        size_ = size;
        record("editor resized " + sizeText(size));
    }
    return true;
}

// A request refused for a closed editor or a zero side never reaches set_size.
void PluginEditor::applyResizeRequest(uint32_t width, uint32_t height)
{
    // Asked from another thread: granted then, so the plug-in is told its size now.
    if (requestResize(width, height) && !gui_.set_size(instance_.plugin(), width, height))
        record("editor set_size " + sizeText({width, height}) + " refused");
}

// If a user drags the window to 803x601 and the plug-in adjusts that to 800x600 and accepts it,
// the window is put back to 800x600 and that size is stored. The window's report of the correction
// then matches and ends the exchange.
void PluginEditor::windowResized(WindowSize reported)
{
    // The answer to a size the plug-in asked for needs nothing more.
    if (reported == size_)
        return;
    const clap_plugin_t* plugin = instance_.plugin();
    WindowSize agreed = reported;
    if (gui_.can_resize(plugin)) {
        uint32_t width = reported.width;
        uint32_t height = reported.height;
        // When the plug-in offers no usable adjustment, the reported size is tried as it is.
        if (gui_.adjust_size(plugin, &width, &height) && width > 0 && height > 0)
            agreed = {width, height};
        // After a refusal the plug-in's own current size counts, and if it cannot tell that
        // either, the last agreed one.
        if (!gui_.set_size(plugin, agreed.width, agreed.height) &&
            !gui_.get_size(plugin, &agreed.width, &agreed.height))
            agreed = size_;
    } else {
        // A fixed size: the window goes back to it.
        agreed = size_;
    }
    if (agreed != reported)
        window_->resize(agreed);
    // For a fixed-size editor nothing has changed here, so no line is logged although the window
    // was put back.
    if (agreed != size_) {
        size_ = agreed;
        record("editor resized " + sizeText(agreed));
    }
}

void PluginEditor::show()
{
    if (!window_ || shown_)
        return;
    gui_.show(instance_.plugin());
    window_->map();
    shown_ = true;
    record("editor shown");
}

// The gui is hidden but not destroyed, so show() can bring it back without setting it up again.
void PluginEditor::hide()
{
    if (!window_ || !shown_)
        return;
    gui_.hide(instance_.plugin());
    window_->unmap();
    shown_ = false;
    record("editor hidden");
}

// `size_` is left alone on purpose: were it updated here, windowResized would take the window's
// report for an answer already settled and the plug-in would not be asked.
void PluginEditor::resizeWindow(uint32_t width, uint32_t height)
{
    if (window_)
        window_->resize({width, height});
}

// Nothing is torn down here; the editor closes when serve() takes the close event.
void PluginEditor::requestClose()
{
    if (window_)
        window_->requestClose();
}

void PluginEditor::raise()
{
    if (window_)
        window_->raise();
}

bool PluginEditor::screenshot(const std::string& path, std::string& error)
{
    if (!window_ || !shown_) {
        error = window_ ? "the editor is hidden" : "the editor is not open";
        return false;
    }
    RgbImage image;
    // The file is written only after a successful capture, and `error` comes from whichever of the
    // two steps failed.
    if (!window_->capture(image, error) || !writePngFile(path, image, error))
        return false;
    record("screenshot " + path);
    for (const std::string& line : window_->childText(kTextProperty))
        record("editor text: " + line);
    return true;
}

void PluginEditor::record(const std::string& line) { context_.record(line); }

std::string PluginEditor::sizeText(WindowSize size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace tarnel::host
