// Another program of the session that text is pasted into, written against Xlib alone so that it sets
// exactly the properties it is told to: its WM_CLASS, and _NET_WM_PID only with --pid. It takes Ctrl+V
// and Ctrl+Shift+V from the clipboard; a class of an X terminal ("XTerm") behaves as xterm does: Shift+Insert
// pastes the primary selection and Ctrl+V types the control character. Everything it receives is appended
// to OUTPUT; once its window is mapped, it writes the window's id to OUTPUT.id.
//   paste_target OUTPUT CLASS [--pid]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    const std::string output = argv[1];
    std::string windowClass = argv[2];
    const bool withPid = argc > 3 && std::strcmp(argv[3], "--pid") == 0;
    const bool xterm = windowClass == "XTerm";

    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 320, 80, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    std::string instance = windowClass;
    for (auto& c : instance) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    XClassHint hint{instance.data(), windowClass.data()};
    XSetClassHint(display, window, &hint);
    XStoreName(display, window, windowClass.c_str());
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(display, window, &wm);
    if (withPid) {
        const long pid = getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom into = XInternAtom(display, "PASTE_TARGET", False);
    XMapWindow(display, window);

    auto append = [&](const std::string& text) { std::ofstream(output, std::ios::app | std::ios::binary) << text; };
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            const std::string temporary = output + ".id.partial";
            std::ofstream(temporary) << window << "\n";
            std::rename(temporary.c_str(), (output + ".id").c_str());
        } else if (event.type == KeyPress) {
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            const bool control = event.xkey.state & ControlMask;
            const bool shift = event.xkey.state & ShiftMask;
            if (key == XK_v && control && xterm && !shift) {
                append("\x16");
            } else if (key == XK_v && control) {
                XConvertSelection(display, clipboard, utf8, into, window, event.xkey.time);
            } else if (key == XK_Insert && shift && xterm) {
                XConvertSelection(display, XA_PRIMARY, utf8, into, window, event.xkey.time);
            }
        } else if (event.type == SelectionNotify && event.xselection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display, window, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                               &data);
            if (data) {
                append(std::string(reinterpret_cast<const char*>(data), count));
                XFree(data);
            }
        }
    }
}
