// The CLAP gui calls that need more of the bridge than its editor: a new
// editor joins the document first, an embedded one shows the track's clips.

#include "bridge/Bridge.h"

#include <cstring>

namespace tarnel {

bool Bridge::guiCreate(const char* api, bool floating)
{
    if (floating || !api || std::strcmp(api, CLAP_WINDOW_API_X11) != 0 || !editor)
        return false;
    if (!ensureInstance("editor"))
        return false;
    return editor->create(*hosted.instance());
}

void Bridge::guiRelease()
{
    if (editor)
        editor->release();
}

bool Bridge::guiSetParent(const clap_window_t* window)
{
    if (!editor || !editor->setParent(window))
        return false;
    if (document && (selection.empty() || document->select(track, selection) == 0))
        document->selectAll(track);
    return true;
}

}  // namespace tarnel
