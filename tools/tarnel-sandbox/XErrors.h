#pragma once

namespace tarnel::sandbox {

// The sandbox is the plug-in's host: an X error the plug-in leaves to the
// process's handler is logged and the editor goes on, where Xlib's default
// handler would end the process.
void installXErrorHandler();

}  // namespace tarnel::sandbox
