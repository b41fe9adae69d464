/*
 * Creates a top-level X window, turns what the server sends about it into plain events and reads
 * its pixels back as RGB. Xlib queues requests and reports their errors late, so where the outcome
 * matters the code notes the connection's error count, makes a round trip and compares. A size
 * asked for with resize() is not stored: size_ follows when takeEvents() reads the server's
 * ConfigureNotify. Once takeEvents() sees the window destroyed, window_ becomes 0, and the public
 * methods test for that before they name the window in a request.
 */
#include "tarnel-host/EditorWindow.h"

#include <climits>
#include <cstring>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tarnel::host {

namespace {

// Memory that Xlib allocates has to go back through XFree, not delete.
struct XFreeDeleter {
    void operator()(void* data) const
    {
        if (data)
            XFree(data);
    }
};
template <typename T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

// XDestroyImage frees the pixel data along with the XImage structure, which XFree alone would not
// do.
struct ImageDeleter {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// How to read one colour out of a pixel value: where its bits are and how many.
struct Channel {
    unsigned long mask;
    int shift = 0;
    unsigned long max = 0;

    // Counts the zero bits below the mask, then keeps the shifted mask as the largest value the
    // channel can hold. A 5-bit red mask of 0xF800 gives shift 11 and max 31. A mask of 0 has no
    // lowest set bit to find, so it returns early and leaves max at 0.
    explicit Channel(unsigned long m) : mask(m)
    {
        if (mask == 0)
            return;
        while (((mask >> shift) & 1) == 0)
            ++shift;
        max = mask >> shift;
    }
    uint8_t value(unsigned long pixel) const
    {
        // Scales the channel to 0..255: with max 31, a raw 31 becomes 255 and a raw 15 becomes 15
        // * 255 / 31 = 123. max must not be 0, which capture() checks before it reads a pixel.
        return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
    }
};

void setUtf8Property(Display* display, Window window, const char* name, const std::string& text)
{
    const Atom property = XInternAtom(display, name, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // Format 8 means the length is counted in bytes, so size() is right for multi-byte UTF-8 too.
    XChangeProperty(display, window, property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

}  // namespace

std::unique_ptr<EditorWindow> EditorWindow::create(std::unique_ptr<XConnection> connection, const std::string& title,
                                                   WindowSize size, bool resizable, std::string& error)
{
    // The X protocol carries sizes in 16 bits and refuses 0; 32767 is also the largest coordinate,
    // as those are signed.
    if (size.width == 0 || size.height == 0 || size.width > 32767 || size.height > 32767) {
        error = "an X window cannot be " + std::to_string(size.width) + "x" + std::to_string(size.height);
        return nullptr;
    }
    Display* display = connection->display();
    const int screen = DefaultScreen(display);
    // The connection may have seen errors before, so only a change from this count says that a
    // request made here failed.
    const unsigned errorsBefore = connection->errors();
    const Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, size.width, size.height, 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
    // XCreateSimpleWindow returns an id without waiting for the server. The round trip makes a
    // refusal arrive before the count is compared.
    XSync(display, False);
    if (connection->errors() != errorsBefore) {
        error = "the X server refused to create the editor's window";
        return nullptr;
    }
    // From here on the new object owns the connection and the window, so the early return below
    // destroys both. The display pointer stays valid, as the connection object itself does not
    // move.
    std::unique_ptr<EditorWindow> made(new EditorWindow(std::move(connection), window, size, resizable));
    // StructureNotifyMask brings the ConfigureNotify and DestroyNotify that takeEvents() relies
    // on. Client messages need no mask.
    XSelectInput(display, window, StructureNotifyMask | ExposureMask);

    // Both the ICCCM name and the EWMH one; UTF8_STRING for both, as the title is rarely Latin-1.
    setUtf8Property(display, window, "WM_NAME", title);
    setUtf8Property(display, window, "_NET_WM_NAME", title);
    char name[] = "tarnel-host";
    char className[] = "Tarnel-host";
    XClassHint classHint{name, className};
    XSetClassHint(display, window, &classHint);
    // Both atoms are kept, since takeEvents() recognises a close request by them and
    // requestClose() builds one from them.
    made->protocolsAtom_ = XInternAtom(display, "WM_PROTOCOLS", False);
    made->deleteAtom_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom protocols[] = {made->deleteAtom_};
    XSetWMProtocols(display, window, protocols, 1);
    made->setSizeHints(size);
    XSync(display, False);
    if (made->errors() != errorsBefore) {
        error = "the X server refused to set up the editor's window";
        return nullptr;
    }
    return made;
}

EditorWindow::EditorWindow(std::unique_ptr<XConnection> connection, unsigned long window, WindowSize size,
                           bool resizable)
    : connection_(std::move(connection)), window_(window), size_(size), resizable_(resizable)
{
}

EditorWindow::~EditorWindow()
{
    // A window that is already gone must not be destroyed again, as the server would answer with
    // an error. The connection is a member and so still open here.
    if (window_) {
        XDestroyWindow(connection_->display(), window_);
        XSync(connection_->display(), False);
    }
}

void EditorWindow::setSizeHints(WindowSize size)
{
    XPtr<XSizeHints> hints(XAllocSizeHints());
    if (!hints)
        return;
    // An equal minimum and maximum is how a window asks for a fixed size. For a resizable window
    // the flags stay 0, which sets no limits.
    if (!resizable_) {
        hints->flags = PMinSize | PMaxSize;
        hints->min_width = hints->max_width = static_cast<int>(size.width);
        hints->min_height = hints->max_height = static_cast<int>(size.height);
    }
    XSetWMNormalHints(connection_->display(), window_, hints.get());
}

void EditorWindow::map()
{
    if (!window_)
        return;
    XMapRaised(connection_->display(), window_);
    XFlush(connection_->display());
}

void EditorWindow::raise()
{
    if (!window_)
        return;
    XRaiseWindow(connection_->display(), window_);
    XFlush(connection_->display());
}

void EditorWindow::unmap()
{
    if (!window_)
        return;
    XUnmapWindow(connection_->display(), window_);
    XFlush(connection_->display());
}

void EditorWindow::resize(WindowSize size)
{
    if (!window_ || size.width == 0 || size.height == 0 || size.width > 32767 || size.height > 32767)
        return;
    // The hints go first: a window manager that still held a fixed 400x300 as minimum and maximum
    // could refuse a change to 500x400.
    if (!resizable_)
        setSizeHints(size);
    XResizeWindow(connection_->display(), window_, size.width, size.height);
    XFlush(connection_->display());
}

void EditorWindow::requestClose()
{
    if (!window_)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window_;
    event.xclient.message_type = protocolsAtom_;
    // Format 32 makes Xlib read the data as longs, hence data.l, whatever the width of a long.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteAtom_);
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the server hands it to the window's creator: this connection.
    XSendEvent(connection_->display(), window_, False, NoEventMask, &event);
    XFlush(connection_->display());
}

EditorWindow::Events EditorWindow::takeEvents()
{
    Events events;
    Display* display = connection_->display();
    // Reads until nothing is waiting. The loop also ends once DestroyNotify has cleared window_,
    // as later events have no window to act on.
    while (window_ && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case ClientMessage:
            // Other protocols share the WM_PROTOCOLS message type; the first data item says which
            // one is meant.
            if (event.xclient.message_type == protocolsAtom_ &&
                static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom_)
                events.closeRequested = true;
            break;
        case ConfigureNotify: {
            const WindowSize reported{static_cast<uint32_t>(event.xconfigure.width),
                                      static_cast<uint32_t>(event.xconfigure.height)};
            // A window that is merely moved gets a ConfigureNotify too, so an unchanged size is
            // not reported. Of several changes in one call the last one stands: from 400x300 over
            // 500x300 to 600x300, resized holds 600x300.
            if (event.xconfigure.window == window_ && reported != size_) {
                size_ = reported;
                events.resized = reported;
            }
            break;
        }
        case DestroyNotify:
            if (event.xdestroywindow.window == window_) {
                // Marks the id as dead, so that neither the destructor nor a later call names a
                // window the server no longer has.
                window_ = 0;
                events.destroyed = true;
            }
            break;
        default:
            // Expose: the server paints the background, the plug-in its own window.
            break;
        }
    }
    return events;
}

bool EditorWindow::capture(RgbImage& image, std::string& error)
{
    Display* display = connection_->display();
    if (!window_) {
        error = "the editor's window is gone";
        return false;
    }
    // Raised again in case a window came over it since: what comes to light
    // shows at least the background the server paints.
    XRaiseWindow(display, window_);
    // Makes sure the raise has been carried out before the state and the pixels are read.
    XSync(display, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window_, &attributes) || attributes.map_state != IsViewable) {
        error = "the editor's window is not shown";
        return false;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // Asks where the window's top left corner lies on the root window. The x and y in the
    // attributes are relative to the parent, which may be a window manager's frame.
    XTranslateCoordinates(display, window_, attributes.root, 0, 0, &x, &y, &child);
    const int screenWidth = WidthOfScreen(attributes.screen);
    const int screenHeight = HeightOfScreen(attributes.screen);
    // XGetImage fails for a window that reaches past the screen, so this is checked first to give
    // a clear reason. A window 800 wide at x 600 ends at 1400 and does not fit a screen 1280 wide.
    if (x < 0 || y < 0 || x + attributes.width > screenWidth || y + attributes.height > screenHeight) {
        error = "the editor's window (" + std::to_string(attributes.width) + "x" + std::to_string(attributes.height) +
                " at " + std::to_string(x) + "," + std::to_string(y) + ") is not wholly on the " +
                std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + " screen";
        return false;
    }
    const unsigned errorsBefore = errors();
    std::unique_ptr<XImage, ImageDeleter> picture(XGetImage(display, window_, 0, 0, attributes.width,
                                                            attributes.height, AllPlanes, ZPixmap));
    // A refusal shows as a null image or as a new error on the connection; either one means there
    // are no pixels to use.
    if (!picture || errors() != errorsBefore) {
        error = "the X server did not hand out the window's picture";
        return false;
    }
    const Channel red(picture->red_mask);
    const Channel green(picture->green_mask);
    const Channel blue(picture->blue_mask);
    // Without masks a pixel value is an index into a colour map, not a colour, and max would be 0
    // as a divisor.
    if (red.max == 0 || green.max == 0 || blue.max == 0) {
        error = "the screen's visual has no colour masks (depth " + std::to_string(picture->depth) +
                "); only true-colour screens can be captured";
        return false;
    }
    image.width = static_cast<uint32_t>(attributes.width);
    image.height = static_cast<uint32_t>(attributes.height);
    // Three bytes a pixel, rows from the top without padding. Starting with size_t keeps the
    // product from being worked out in 32 bits.
    image.pixels.resize(size_t{image.width} * image.height * 3);
    uint8_t* out = image.pixels.data();
    for (int row = 0; row < attributes.height; ++row) {
        for (int column = 0; column < attributes.width; ++column) {
            const unsigned long pixel = XGetPixel(picture.get(), column, row);
            *out++ = red.value(pixel);
            *out++ = green.value(pixel);
            *out++ = blue.value(pixel);
        }
    }
    return true;
}

std::vector<std::string> EditorWindow::childText(const char* property)
{
    std::vector<std::string> lines;
    Display* display = connection_->display();
    // True looks the atom up without creating it. If nobody has made it, no window can have the
    // property.
    const Atom atom = XInternAtom(display, property, True);
    if (!window_ || atom == 0)
        return lines;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window_, &root, &parent, &children, &count))
        return lines;
    const XPtr<Window> childList(children);
    for (unsigned i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units and set high, so that one reply brings the whole
        // value. A child without the property still gives Success, but with no data and format 0,
        // which the next test skips.
        if (XGetWindowProperty(display, children[i], atom, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success)
            continue;
        const XPtr<unsigned char> value(data);
        if (!data || format != 8)
            continue;
        const std::string text(reinterpret_cast<const char*>(data), items);
        // Splits at each line feed and keeps empty lines: "a\nb" gives two lines, "a\n" gives "a"
        // and an empty one. On the last line end is npos, and substr then takes all that is left.
        for (size_t start = 0;;) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return lines;
}

}  // namespace tarnel::host
