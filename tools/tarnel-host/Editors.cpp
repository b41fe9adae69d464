/*
 * Opens, serves and closes the editor windows of the tracks, each held in its track's editor
 * pointer, where null means not open. Requests from plug-ins wait in the track's context until
 * serve() takes them on the main loop, while session commands come straight in through apply().
 * Both ways of opening end in open(), which refuses once closeAll() has run. The track list is
 * held by reference and used again in the destructor, so it must outlive this object.
 */
#include "tarnel-host/Editors.h"

#include <cstdio>

namespace tarnel::host {

std::string editorTitle(const Track& track)
{
    const clap_plugin_t* plugin = track.instance ? track.instance->plugin() : nullptr;
    // The id from the session stands in when there is no instance or its descriptor has no name.
    const std::string pluginName =
        plugin && plugin->desc && plugin->desc->name ? plugin->desc->name : track.spec.pluginId;
    const std::optional<std::string>& trackName = track.spec.info.name;
    return trackName && !trackName->empty() ? *trackName + " — " + pluginName : pluginName;
}

std::string editorActionText(const EditorAction& action)
{
    switch (action.kind) {
    case EditorAction::Kind::Open: return "open";
    case EditorAction::Kind::Close: return "close";
    case EditorAction::Kind::Resize:
        return "resize " + std::to_string(action.width) + "x" + std::to_string(action.height);
    }
    // Reached only if kind holds a value outside the enumeration.
    return "?";
}

bool Editors::open(Track& track, std::string& error)
{
    // An open editor is shown again rather than created twice, so a repeated request succeeds.
    if (track.editor) {
        track.editor->show();
        return true;
    }
    if (closed_ || !track.instance) {
        error = closed_ ? "the run is ending" : "the track has no plug-in";
        return false;
    }
    track.editor = PluginEditor::open(*track.instance, *track.context, loop_, editorTitle(track), error);
    return track.editor != nullptr;
}

void Editors::serve()
{
    if (closed_)
        return;
    for (const auto& owned : tracks_) {
        Track& track = *owned;
        // Show and hide come before the editor test below, because a show request may be what
        // creates the editor.
        switch (track.context->takeGuiRequest()) {
        case HostContext::GuiRequest::Show: {
            std::string error;
            if (!open(track, error)) {
                track.context->record("editor not opened: " + error);
                std::fprintf(stderr, "tarnel-host: warning: %sthe plug-in asked to show its editor, but %s\n",
                             track.errorPrefix().c_str(), error.c_str());
            }
            break;
        }
        case HostContext::GuiRequest::Hide:
            if (track.editor)
                track.editor->hide();
            break;
        case HostContext::GuiRequest::None:
            break;
        }
        if (!track.editor)
            continue;
        // A resize is taken from the context only while there is an editor to apply it to.
        if (const auto size = track.context->takeResizeRequest())
            track.editor->applyResizeRequest(size->first, size->second);
        // False means the editor is finished. It is destroyed here, after its own method has
        // returned, and a later open() can create a new one.
        if (!track.editor->serve())
            track.editor.reset();
    }
}

bool Editors::apply(Track& track, const EditorAction& action, std::string& error)
{
    // Recorded before it is carried out, so that the log shows the command ahead of what it
    // causes.
    track.context->record("editor command " + editorActionText(action));
    switch (action.kind) {
    case EditorAction::Kind::Open:
        return open(track, error);
    case EditorAction::Kind::Close:
        // This only asks for the close; the pointer stays set until serve() drops it. With no
        // editor open the command still counts as done.
        if (track.editor)
            track.editor->requestClose();
        else
            track.context->record("editor not open: nothing to close");
        return true;
    case EditorAction::Kind::Resize:
        if (track.editor)
            track.editor->resizeWindow(action.width, action.height);
        else
            track.context->record("editor not open: nothing to resize");
        return true;
    }
    return true;
}

void Editors::raise(Track& track)
{
    if (track.editor)
        track.editor->raise();
}

bool Editors::screenshot(Track& track, const std::string& path, std::string& error)
{
    // What the window went through last (a size it was given) is settled first.
    serve();
    // Tested after serve(), which may have just dropped the editor.
    if (!track.editor) {
        error = "cannot take a screenshot: the editor is not open";
        return false;
    }
    if (!track.editor->screenshot(path, error)) {
        error = "cannot take a screenshot: " + error;
        return false;
    }
    return true;
}

void Editors::closeAll()
{
    // Set before the editors go, so that open() refuses from here on. A second call finds the
    // pointers null and does nothing.
    closed_ = true;
    for (const auto& track : tracks_)
        track->editor.reset();
}

}  // namespace tarnel::host
