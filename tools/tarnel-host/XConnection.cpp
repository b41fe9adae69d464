#include "tarnel-host/XConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <X11/Xlib.h>

namespace tarnel::host {

namespace {

// Xlib has one error handler per process. Ours is installed with the first
// connection and kept; a plug-in that installs its own for a while hands the
// errors it does not own back to ours.
std::mutex gConnectionsMutex;
std::vector<XConnection*> gConnections;
// The handler that was there before ours, unless it was Xlib's default,
// which ends the process.
XErrorHandler gPreviousHandler = nullptr;
std::once_flag gHandlerInstalled;

std::mutex gReporterMutex;
XConnection::ErrorReporter gPluginErrorReporter;

std::string errorText(Display* display, const XErrorEvent& event)
{
    char text[160] = "";
    XGetErrorText(display, event.error_code, text, sizeof(text));
    return std::string(text) + " request=" + std::to_string(event.request_code) + "." +
           std::to_string(event.minor_code);
}

void reportPluginError(const std::string& text)
{
    const std::lock_guard lock(gReporterMutex);
    if (gPluginErrorReporter)
        gPluginErrorReporter(text);
    else
        std::fprintf(stderr, "tarnel-host: warning: X error on a plug-in's connection: %s\n", text.c_str());
}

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
    if (owner)
        owner->report(errorText(display, *event));
    else if (previous)
        return previous(display, event);
    else
        reportPluginError(errorText(display, *event));
    return 0;
}

void installHandler()
{
    const XErrorHandler before = XSetErrorHandler(onXError);
    // Setting none puts Xlib's default back; setting ours again returns its
    // address, so that no error is ever passed on to it.
    XSetErrorHandler(nullptr);
    const XErrorHandler xlibDefault = XSetErrorHandler(onXError);
    const std::lock_guard lock(gConnectionsMutex);
    gPreviousHandler = before == xlibDefault ? nullptr : before;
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
    std::call_once(gHandlerInstalled, installHandler);
    std::unique_ptr<XConnection> connection(new XConnection(display, std::move(onError)));
    {
        const std::lock_guard lock(gConnectionsMutex);
        gConnections.push_back(connection.get());
    }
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
}

int XConnection::fd() const { return ConnectionNumber(display_); }

void XConnection::report(const std::string& text)
{
    ++errors_;
    if (onError_)
        onError_(text);
}

void setPluginErrorReporter(XConnection::ErrorReporter reporter)
{
    const std::lock_guard lock(gReporterMutex);
    gPluginErrorReporter = std::move(reporter);
}

bool displayAvailable(std::string& why)
{
    auto connection = XConnection::open({}, why);
    return connection != nullptr;
}

}  // namespace tarnel::host
