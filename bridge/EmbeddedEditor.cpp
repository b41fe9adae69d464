/*
 * Carries a VST3 editor view through its life in an X11 window: create makes the view and gives it
 * a frame, setParent attaches it, and release undoes both in reverse order. Sizes pass between
 * CLAP's width and height and VST3's rectangles, from the host through setSize and from the view
 * through the frame's resize callback. attached_ records whether the view owes a removed() call.
 */
#include "bridge/EmbeddedEditor.h"

#include "common/Log.h"

#include <cstring>

namespace tarnel {

namespace {

constexpr const char* kPlatformType = "X11EmbedWindowID";

}  // namespace

EmbeddedEditor::EmbeddedEditor(const clap_host_t* host, PluginRunLoops& runLoops) : host_(host), runLoops_(runLoops)
{
    if (host->get_extension)
        hostGui_ = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
}

bool EmbeddedEditor::create(Vst3Instance& instance)
{
    // The old view and its frame go before a new frame is asked for; if creation then fails, no
    // view is left.
    release();
    Steinberg::IPlugView* created = instance.createEditor();
    // createEditor hands over a reference: it is released by hand on refusal, and otherwise
    // adopted by owned() without adding another.
    if (!created || created->isPlatformTypeSupported(kPlatformType) != Steinberg::kResultOk) {
        if (created)
            created->release();
        logf("bridge: plug-in has no X11 editor");
        return false;
    }
    view_ = Steinberg::owned(created);
    PlugFrame& frame = runLoops_.newFrame();
    // The view asked for the size: it is told it whatever the host says.
    frame.resize = [this](int32_t width, int32_t height) {
        const bool granted = hostGui_ && hostGui_->request_resize(host_, static_cast<uint32_t>(width),
                                                                  static_cast<uint32_t>(height));
        Steinberg::ViewRect rect(0, 0, width, height);
        if (view_)
            view_->onSize(&rect);
        return granted;
    };
    // The frame is set before any attach, so the view can already ask for a size while it is being
    // attached.
    view_->setFrame(&frame);
    return true;
}

void EmbeddedEditor::release()
{
    if (view_) {
        if (attached_)
            view_->removed();
        attached_ = false;
        // The view forgets its frame before dropFrame takes it away, so it is not left with a
        // stale pointer.
        view_->setFrame(nullptr);
        view_ = nullptr;
    }
    runLoops_.dropFrame();
}

bool EmbeddedEditor::size(uint32_t& width, uint32_t& height) const
{
    Steinberg::ViewRect rect;
    // A negative extent must not reach the unsigned casts: -1 would become 4294967295.
    if (!view_ || view_->getSize(&rect) != Steinberg::kResultOk || rect.getWidth() < 0 || rect.getHeight() < 0)
        return false;
    width = static_cast<uint32_t>(rect.getWidth());
    height = static_cast<uint32_t>(rect.getHeight());
    return true;
}

bool EmbeddedEditor::canResize() const
{
    return view_ && view_->canResize() == Steinberg::kResultTrue;
}

bool EmbeddedEditor::adjustSize(uint32_t& width, uint32_t& height) const
{
    if (!view_)
        return false;
    Steinberg::ViewRect rect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    // A view that rejects the check leaves the host's proposed size unchanged, and the call still
    // succeeds.
    if (view_->checkSizeConstraint(&rect) == Steinberg::kResultOk && rect.getWidth() >= 0 && rect.getHeight() >= 0) {
        width = static_cast<uint32_t>(rect.getWidth());
        height = static_cast<uint32_t>(rect.getHeight());
    }
    return true;
}

bool EmbeddedEditor::setSize(uint32_t width, uint32_t height)
{
    if (!view_)
        return false;
    Steinberg::ViewRect rect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    return view_->onSize(&rect) == Steinberg::kResultOk;
}

bool EmbeddedEditor::setParent(const clap_window_t* window)
{
    if (!window || !view_)
        return false;
    // A view lives in one window at a time: leave the old one first.
    if (attached_) {
        view_->removed();
        attached_ = false;
    }
    // The X11 window id itself travels as the pointer value; it is not the address of an id.
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11));
    attached_ = view_->attached(parent, kPlatformType) == Steinberg::kResultOk;
    logf("bridge: editor attached %s", attached_ ? "ok" : "FAILED");
    return attached_;
}

}  // namespace tarnel
