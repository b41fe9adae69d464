#include "tarnel-host/XConnection.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <X11/Xlib.h>

namespace tarnel::host {

namespace {

// Xlib has one error handler per process. Ours is installed while any of our
// connections is open; a plug-in that installs its own for a while hands the
// errors it does not own back to ours.
std::mutex gConnectionsMutex;
std::vector<XConnection*> gConnections;
XErrorHandler gPreviousHandler = nullptr;

int onXError(Display* display, XErrorEvent* event)
{
    XConnection* owner = nullptr;
    XErrorHandler previous = nullptr;
    {
        const std::lock_guard lock(gConnectionsMutex);
        const auto found = std::find_if(gConnections.begin(), gConnections.end(),
                                        [display](const XConnection* c) { return c->display() == display; });
        owner = found == gConnections.end() ? nullptr : *found;
        previous = gPreviousHandler;
    }
    if (!owner)
        return previous ? previous(display, event) : 0;
    char text[160] = "";
    XGetErrorText(display, event->error_code, text, sizeof(text));
    owner->report(std::string(text) + " request=" + std::to_string(event->request_code) + "." +
                  std::to_string(event->minor_code));
    return 0;
}

std::string displayName()
{
    const char* name = std::getenv("DISPLAY");
    return name ? name : "";
}

}  // namespace

std::unique_ptr<XConnection> XConnection::open(ErrorReporter onError, std::string& error)
{
    const std::string name = displayName();
    if (name.empty()) {
        error = "no X display to show an editor on (DISPLAY is not set)";
        return nullptr;
    }
    Display* display = XOpenDisplay(name.c_str());
    if (!display) {
        error = "cannot open X display '" + name + "' to show an editor on";
        return nullptr;
    }
    std::unique_ptr<XConnection> connection(new XConnection(display, std::move(onError)));
    const std::lock_guard lock(gConnectionsMutex);
    if (gConnections.empty())
        gPreviousHandler = XSetErrorHandler(onXError);
    gConnections.push_back(connection.get());
    return connection;
}

XConnection::XConnection(_XDisplay* display, ErrorReporter onError) : display_(display), onError_(std::move(onError))
{
}

XConnection::~XConnection()
{
    // Closing waits for the server, so an error still due on this connection
    // arrives while the handler knows it.
    XCloseDisplay(display_);
    const std::lock_guard lock(gConnectionsMutex);
    std::erase(gConnections, this);
    if (gConnections.empty()) {
        // Someone who installed a handler of their own meanwhile keeps it.
        const XErrorHandler current = XSetErrorHandler(gPreviousHandler);
        if (current != onXError)
            XSetErrorHandler(current);
        gPreviousHandler = nullptr;
    }
}

int XConnection::fd() const { return ConnectionNumber(display_); }

void XConnection::report(const std::string& text)
{
    ++errors_;
    if (onError_)
        onError_(text);
}

bool displayAvailable(std::string& why)
{
    auto connection = XConnection::open({}, why);
    return connection != nullptr;
}

}  // namespace tarnel::host
