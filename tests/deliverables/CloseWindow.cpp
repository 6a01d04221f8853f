// A helper of the stand-alone program's tests: asks the top-level window of the given name to
// close, as a window manager's close button does (the window's WM_DELETE_WINDOW protocol).
// Exits with 1 when the display or no such window is there.
//
//   x11_close_window NAME
//   x11_close_window --prepare
//
// A program learns the window manager's atoms when it starts and asks for close requests only
// when they exist; a bare virtual display has no window manager to make them, so --prepare
// makes them (they live as long as the display) before the program starts.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace
{
// Whether one of the window's name properties holds the name, whatever its text type (the
// framework writes WM_NAME as UTF-8, which XFetchName does not read).
bool hasName (Display* display, Window window, const char* property, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const auto atom = XInternAtom (display, property, False);
    if (XGetWindowProperty (display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) != Success
        || data == nullptr)
        return false;

    const bool same = format == 8 && std::strlen (name) == count && std::strncmp (reinterpret_cast<const char*> (data), name, count) == 0;
    XFree (data);
    return same;
}

bool isNamed (Display* display, Window window, const char* name)
{
    return hasName (display, window, "_NET_WM_NAME", name) || hasName (display, window, "WM_NAME", name);
}

Window findNamed (Display* display, Window window, const char* name)
{
    if (isNamed (display, window, name))
        return window;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;

    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = findNamed (display, children[i], name);

    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: x11_close_window NAME | --prepare\n");
        return 1;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "no display\n");
        return 1;
    }

    if (std::strcmp (argv[1], "--prepare") == 0)
    {
        XInternAtom (display, "WM_PROTOCOLS", False);
        XInternAtom (display, "WM_DELETE_WINDOW", False);
        XSync (display, False);
        XCloseDisplay (display);
        return 0;
    }

    const Window window = findNamed (display, DefaultRootWindow (display), argv[1]);
    if (window == 0)
    {
        std::fprintf (stderr, "no window named %s\n", argv[1]);
        XCloseDisplay (display);
        return 1;
    }

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
    XCloseDisplay (display);
    return 0;
}
