#pragma once

#include <functional>
#include <memory>
#include <string>

// Xlib's own type; its header stays out of ours (its macros None, Bool,
// Status ... would reach every file that includes this one).
struct _XDisplay;

namespace tarnel::host {

// The host's own connection to the X server. Xlib's default answer to a
// protocol error ends the process; on this connection an error is handed to
// `onError` as a text instead (and counted), so a request the server refuses
// becomes a line in the request log. Errors on other connections (a
// plug-in's) go on to whatever handler was there before. Main thread only.
class XConnection {
public:
    using ErrorReporter = std::function<void(const std::string& text)>;

    // Connects to the display the environment names. Null with a reason that
    // names the display when there is none or it does not answer.
    static std::unique_ptr<XConnection> open(ErrorReporter onError, std::string& error);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    _XDisplay* display() const { return display_; }
    // Readable when the server sent something.
    int fd() const;
    // Protocol errors reported on this connection so far.
    unsigned errors() const { return errors_; }

    // For the process-wide handler.
    void report(const std::string& text);

private:
    XConnection(_XDisplay* display, ErrorReporter onError);

    _XDisplay* display_;
    ErrorReporter onError_;
    unsigned errors_ = 0;
};

// Whether an X display can be opened; the reason (naming the display) when not.
bool displayAvailable(std::string& why);

}  // namespace tarnel::host
