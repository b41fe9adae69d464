/*
 * Formats an X protocol error as one log line, with its text and its major and minor request
 * codes.
 */
#include "tarnel-sandbox/XErrors.h"

#include "common/Log.h"

#include <X11/Xlib.h>

namespace tarnel::sandbox {

namespace {

int onXError(Display* display, XErrorEvent* event)
{
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof(text));
    logf("sandbox: X error on the plug-in's connection: %s request=%d.%d", text, event->request_code,
         event->minor_code);
    // Xlib ignores this value.
    return 0;
}

}  // namespace

void installXErrorHandler()
{
    XSetErrorHandler(onXError);
}

}  // namespace tarnel::sandbox
