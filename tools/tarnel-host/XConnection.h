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
// becomes a line in the request log. A host must not die of a plug-in's
// error either: one on another connection (a plug-in's editor has its own)
// goes to the handler that was installed before ours when there was one,
// and otherwise to the reporter of setPluginErrorReporter. Ours stays
// installed from the first connection on, as long as the process runs, for
// plug-ins keep their connections after their editors close. Main thread
// only, but for the handler.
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

// Where errors on connections not our own go ("TEXT request=MAJOR.MINOR",
// from whichever thread met the error); empty: to standard error. The
// reporter must not use Xlib.
void setPluginErrorReporter(XConnection::ErrorReporter reporter);

// Whether an X display can be opened; the reason (naming the display) when not.
bool displayAvailable(std::string& why);

}  // namespace tarnel::host
