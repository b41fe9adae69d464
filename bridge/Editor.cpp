// The plug-in's editor inside the host's window (X11 embedding): the CLAP
// gui calls of a Bridge, and size negotiation in both directions.

#include "bridge/Bridge.h"

#include "common/Log.h"

#include "pluginterfaces/gui/iplugview.h"

#include <cstring>

namespace tarnel {

namespace {

constexpr const char* kPlatformType = "X11EmbedWindowID";

}  // namespace

bool Bridge::guiCreate(const char* api, bool floating)
{
    // The run loops are required because they supply the frame the view is given below.
    if (floating || !api || std::strcmp(api, CLAP_WINDOW_API_X11) != 0 || !runLoops)
        return false;
    if (!ensureInstance("editor"))
        return false;
    // A second create replaces the first editor: the old view must let go of its frame before a
    // new one is made.
    guiRelease();
    Steinberg::IPlugView* created = instance->createEditor();
    // The reference from createEditor belongs to this function, so a rejected view is released by
    // hand; an accepted one passes to the smart pointer, which adds no reference of its own.
    if (!created || created->isPlatformTypeSupported(kPlatformType) != Steinberg::kResultOk) {
        if (created)
            created->release();
        logf("bridge: plug-in has no X11 editor");
        return false;
    }
    view = Steinberg::owned(created);
    PlugFrame& frame = runLoops->newFrame();
    // The view asked for the size: it is told it whatever the host says.
    frame.resize = [this](int32_t width, int32_t height) {
        const bool granted = hostGui && hostGui->request_resize(host, static_cast<uint32_t>(width),
                                                                static_cast<uint32_t>(height));
        Steinberg::ViewRect rect(0, 0, width, height);
        // Looked up when the call comes, since the frame's callback captures the bridge and not
        // the view.
        if (view)
            view->onSize(&rect);
        return granted;
    };
    view->setFrame(&frame);
    return true;
}

// Takes the view down in the reverse order of its setup: out of the window, off the frame, then
// released. The frame goes last because the view holds a raw pointer to it until
// setFrame(nullptr). Calling this without a view is harmless, which guiCreate relies on.
void Bridge::guiRelease()
{
    if (view) {
        if (viewAttached)
            view->removed();
        viewAttached = false;
        view->setFrame(nullptr);
        view = nullptr;
    }
    if (runLoops)
        runLoops->dropFrame();
}

bool Bridge::guiSize(uint32_t& width, uint32_t& height) const
{
    Steinberg::ViewRect rect;
    // Negative extents are refused here, as the casts below would turn -1 into 4294967295.
    if (!view || view->getSize(&rect) != Steinberg::kResultOk || rect.getWidth() < 0 || rect.getHeight() < 0)
        return false;
    width = static_cast<uint32_t>(rect.getWidth());
    height = static_cast<uint32_t>(rect.getHeight());
    return true;
}

bool Bridge::guiCanResize() const
{
    return view && view->canResize() == Steinberg::kResultTrue;
}

// Lets the view correct a proposed size in place. If it rejects the query or answers with a
// negative extent, the proposal stands unchanged and the result is still true; only a missing view
// gives false.
bool Bridge::guiAdjustSize(uint32_t& width, uint32_t& height) const
{
    if (!view)
        return false;
    Steinberg::ViewRect rect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (view->checkSizeConstraint(&rect) == Steinberg::kResultOk && rect.getWidth() >= 0 && rect.getHeight() >= 0) {
        width = static_cast<uint32_t>(rect.getWidth());
        height = static_cast<uint32_t>(rect.getHeight());
    }
    return true;
}

bool Bridge::guiSetSize(uint32_t width, uint32_t height)
{
    if (!view)
        return false;
    Steinberg::ViewRect rect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
    return view->onSize(&rect) == Steinberg::kResultOk;
}

bool Bridge::guiSetParent(const clap_window_t* window)
{
    if (!window || !view)
        return false;
    // A view lives in one window at a time: leave the old one first.
    if (viewAttached) {
        view->removed();
        viewAttached = false;
    }
    // An X11 window is an integer id, not an address: the view expects the number itself carried
    // in the pointer argument.
    void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(window->x11));
    viewAttached = view->attached(parent, kPlatformType) == Steinberg::kResultOk;
    if (viewAttached && document) {
        // Falls back to the whole track when there is no stored selection or when selecting it
        // yields 0.
        if (selection.empty() || document->select(track, selection) == 0)
            document->selectAll(track);
    }
    logf("bridge: editor attached %s", viewAttached ? "ok" : "FAILED");
    return viewAttached;
}

}  // namespace tarnel
