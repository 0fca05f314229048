/*
 * Finds a process's top-level window by pid and title, then photographs it, asks it to close or
 * types a mnemonic into it. Each public function opens its own display connection, looks the
 * window up afresh through TopLevel and closes the connection before it returns, so no window
 * handle outlives a call. A missing display and a missing window give the same answer: false, or
 * -1 for the image.
 */
#include "tests/signin/x_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fstream>

namespace {

// A window can vanish between listing it and asking about it (a dialog closing, a helper quitting). Xlib's
// default handler ends the whole test program on such an error; here it only fails that one request.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// The error handler belongs to the whole process, so it is set before the connection that needs
// it. Null picks the display named by $DISPLAY.
Display* OpenDisplay() {
  XSetErrorHandler(IgnoreXError);
  return XOpenDisplay(nullptr);
}

long WindowPid(Display* display, Window window) {
  // With True the atom is looked up but not created; None means that nobody on this display has
  // used the property yet, so no window can carry it.
  Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return -1;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  long pid = -1;
  // Format-32 properties arrive as an array of C longs, even where a long has 64 bits, hence the
  // read through unsigned long. A window without the property gives zero items and stays at -1.
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                         &data) == Success &&
      data != nullptr && items == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

std::string WindowTitle(Display* display, Window window) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name != nullptr) title = name;
  if (name) XFree(name);
  return title;
}

// The viewable top-level window of `pid` titled `title`, or None.
Window TopLevel(Display* display, pid_t pid, const std::string& title) {
  // Only direct children of the root are examined, and the first match ends the loop.
  Window root = DefaultRootWindow(display), parent, *children = nullptr, found = None;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return None;
  for (unsigned i = 0; i < count && found == None; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        WindowPid(display, children[i]) == pid && WindowTitle(display, children[i]) == title)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

long SaveWindowImage(pid_t pid, const std::string& title, const std::string& path) {
  Display* display = OpenDisplay();
  if (display == nullptr) return -1;
  // Stays -1 until an image is in hand, so 0 means a captured window without dark pixels.
  long dark = -1;
  Window window = TopLevel(display, pid, title);
  XWindowAttributes attributes;
  if (window != None && XGetWindowAttributes(display, window, &attributes)) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
      dark = 0;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << "P6\n" << image->width << " " << image->height << "\n255\n";
      for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
          unsigned long pixel = XGetPixel(image, x, y);
          // The fixed shifts expect eight bits per channel with red on top: 0x336699 becomes 51,
          // 102, 153.
          unsigned char rgb[3] = {static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                                  static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                                  static_cast<unsigned char>(pixel & image->blue_mask)};
          // Dark means a channel sum below 288: 51 + 102 + 153 = 306 is not counted.
          if (rgb[0] + rgb[1] + rgb[2] < 3 * 96) ++dark;
          out.write(reinterpret_cast<const char*>(rgb), 3);
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return dark;
}

bool FindWindow(pid_t pid, const std::string& title, bool close) {
  Display* display = OpenDisplay();
  if (display == nullptr) return false;
  Window window = TopLevel(display, pid, title);
  if (window != None && close) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window. That client decides when to close, so a true result means asked, not gone; callers
    // have to wait for the window to vanish.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return window != None;
}

bool PressMnemonic(pid_t pid, const std::string& title, char key) {
  Display* display = OpenDisplay();
  if (display == nullptr) return false;
  Window window = TopLevel(display, pid, title);
  if (window != None) {
    XRaiseWindow(display, window);
    // XTest keys go to whichever window holds the focus, so this must come before them.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    // XStringToKeysym takes a keysym name, which equals the character for letters and digits but
    // not for punctuation.
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(std::string(1, key).c_str()));
    XTestFakeKeyEvent(display, alt, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    // The key is released before Alt, so Alt is held for the whole stroke.
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XTestFakeKeyEvent(display, alt, False, CurrentTime);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return window != None;
}
