/*
 * Opens an X connection, has the server create a fixed set of atoms over it and hands the
 * connection to the returned object, which holds it as long as it lives.
 */
#include "tarnel-host/Desktop.h"

#include <algorithm>
#include <array>
#include <string>

#include <X11/Xlib.h>

namespace tarnel::host {

namespace {

constexpr std::array kAtoms = {
    "WM_PROTOCOLS",          "WM_TAKE_FOCUS",          "WM_DELETE_WINDOW",
    "WM_CHANGE_STATE",       "WM_STATE",               "_NET_SUPPORTED",
    "_NET_ACTIVE_WINDOW",    "_NET_WORKAREA",          "_NET_FRAME_EXTENTS",
    "_NET_WM_NAME",          "_NET_WM_ICON",           "_NET_WM_PID",
    "_NET_WM_PING",          "_NET_WM_USER_TIME",      "_NET_WM_MOVERESIZE",
    "_NET_WM_WINDOW_TYPE",   "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE",      "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_CLOSE",  "_MOTIF_WM_HINTS",        "_XEMBED",
    "_XEMBED_INFO",          "UTF8_STRING",            "XdndAware",
};

}  // namespace

std::unique_ptr<Desktop> Desktop::open(XConnection::ErrorReporter onError)
{
    std::string ignored;
    std::unique_ptr<XConnection> connection = XConnection::open(std::move(onError), ignored);
    if (!connection)
        return nullptr;
    std::array<char*, kAtoms.size()> names{};
    // XInternAtoms takes char** although it does not write to the names, so the const of the
    // literals is cast away.
    std::transform(kAtoms.begin(), kAtoms.end(), names.begin(), [](const char* name) { return const_cast<char*>(name); });
    std::array<Atom, kAtoms.size()> atoms{};
    // False creates the names that do not exist yet, and one call saves a round trip for each. The
    // atom values are dropped afterwards: what counts is that the server knows the names.
    XInternAtoms(connection->display(), names.data(), static_cast<int>(names.size()), False, atoms.data());
    return std::unique_ptr<Desktop>(new Desktop(std::move(connection)));
}

}  // namespace tarnel::host
