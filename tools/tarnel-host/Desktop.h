#pragma once

#include <memory>

#include "tarnel-host/XConnection.h"

namespace tarnel::host {

// What a desktop gives the programs on it before any of them starts, for a
// run on a bare X server (Xvfb) that has no window manager: the atoms a
// window manager makes (ICCCM, EWMH, Motif hints, XEmbed, drag and drop).
// Plug-ins look some of them up "only if they exist" as soon as they are
// loaded, long before an editor opens, and without them name atom 0 in
// their requests, which the server refuses. Holding a connection for the
// run also installs the host's X error handler before any plug-in is
// loaded, and keeps the atoms on a server that resets when its last client
// leaves.
class Desktop {
public:
    // Null when there is no display to prepare (none named, or it does not
    // answer): whoever needs one later says why.
    static std::unique_ptr<Desktop> open(XConnection::ErrorReporter onError);

private:
    explicit Desktop(std::unique_ptr<XConnection> connection) : connection_(std::move(connection)) {}

    std::unique_ptr<XConnection> connection_;
};

}  // namespace tarnel::host
