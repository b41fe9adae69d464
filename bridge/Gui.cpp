// The CLAP gui calls that need more of the bridge than its editor: a new
// editor joins the document first, an embedded one shows the track's clips.

#include "bridge/Bridge.h"

#include <cstring>

namespace tarnel {

bool Bridge::guiCreate(const char* api, bool floating)
{
    if (floating || !api || std::strcmp(api, CLAP_WINDOW_API_X11) != 0 || !editor_)
        return false;
    if (!ensureInstance("editor"))
        return false;
    return editor_->create(*hosted_.instance());
}

void Bridge::guiRelease()
{
    if (editor_)
        editor_->release();
}

bool Bridge::guiSetParent(const clap_window_t* window)
{
    if (!editor_ || !editor_->setParent(window))
        return false;
    binding_.showSelection();
    return true;
}

}  // namespace tarnel
