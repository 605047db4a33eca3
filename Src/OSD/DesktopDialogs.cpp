#include "OSD/DesktopDialogs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace
{
  bool EnvironmentIs(const char* name, const char* value)
  {
    const char* text = std::getenv(name);
    return text && std::strcmp(text, value) == 0;
  }

  bool EnvironmentNonEmpty(const char* name)
  {
    const char* text = std::getenv(name);
    return text && *text;
  }

  // A check window left behind by a window manager that has ended is gone: asking for its
  // property raises BadWindow, which must not end the program.
  int IgnoreErrors(Display*, XErrorEvent*)
  {
    return 0;
  }

  // The window the property names, or None.
  Window CheckWindowOf(Display* display, Window window, Atom property)
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    Window found = None;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining, &data) ==
          Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
      found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
      XFree(data);
    return found;
  }
}

bool PlatformX11HasWindowManager()
{
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  bool found = false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check != None)
  {
    XSync(display, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    const Window child = CheckWindowOf(display, DefaultRootWindow(display), check);
    found = child != None && CheckWindowOf(display, child, check) == child;
    XSync(display, False);
    XSetErrorHandler(previous);
  }
  XCloseDisplay(display);
  return found;
}

bool PlatformDialogCanBeAnswered()
{
  if (EnvironmentIs("TSLR_NO_DIALOG", "1"))
    return false;
  // A Wayland compositor manages every window it shows.
  if (EnvironmentNonEmpty("WAYLAND_DISPLAY"))
    return true;
  if (!EnvironmentNonEmpty("DISPLAY"))
    return false;
  return PlatformX11HasWindowManager();
}
