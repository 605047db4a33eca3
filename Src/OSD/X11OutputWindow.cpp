/*
 * Serves an X11 output channel through a hidden 1×1 input-only window named "MAMEOutput". Open
 * connects to the display and interns one atom per message name; Serve starts a thread that reads
 * client messages sent to that window and hands Register, Unregister and GetIDString requests to a
 * callback; Send, SendToAll, TakeSelection and PutCopyData write to other windows from the
 * caller's thread. The thread and those writers share one Display, so their Xlib calls on it are
 * made under m_mutex. Close stops the thread through a wake pipe before it destroys the window and
 * closes the display.
 */
#include "OSD/X11OutputWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
  // Indexed by message number, so the order must stay that of the class's message constants; Open
  // interns the atoms in this order and MessageName reads it.
  const char* const kNames[CX11OutputWindow::kMessageCount] = {
    "MAMEOutputStart",      "MAMEOutputStop",        "MAMEOutputUpdateState", "MAMEOutputRegister",
    "MAMEOutputUnregister", "MAMEOutputGetIDString", "MAMEOutputCopyData",
  };

  // Sends to windows that are gone raise errors; they must not end the program. Errors of
  // other connections go to the handler that was there before.
  std::mutex s_handlerMutex;
  // Filled by Open and emptied by Close, and read by the handler under s_handlerMutex, since
  // several windows may be open at once.
  std::vector<Display*> s_ownDisplays;
  XErrorHandler s_previousHandler = nullptr;

  int IgnoreOwnErrors(Display* display, XErrorEvent* error)
  {
    {
      std::lock_guard<std::mutex> lock(s_handlerMutex);
      for (Display* own : s_ownDisplays)
      {
        if (own == display)
          return 0;
      }
    }
    return s_previousHandler ? s_previousHandler(display, error) : 0;
  }
}

const char* CX11OutputWindow::MessageName(int message)
{
  return message >= 0 && message < kMessageCount ? kNames[message] : "";
}

CX11OutputWindow::~CX11OutputWindow()
{
  Close();
}

CX11OutputWindow::OpenResult CX11OutputWindow::Open(int& failedMessage)
{
  failedMessage = -1;
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return OpenResult::NoDisplay;
  {
    std::lock_guard<std::mutex> lock(s_handlerMutex);
    s_ownDisplays.push_back(display);
    XErrorHandler previous = XSetErrorHandler(IgnoreOwnErrors);
    // Xlib keeps one handler per process. A second Open gets this same function back, and keeping
    // it as the previous handler would send other connections' errors back here for ever.
    if (previous != IgnoreOwnErrors)
      s_previousHandler = previous;
  }
  m_display = display;
  const ::Window root = DefaultRootWindow(display);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  m_window = XCreateWindow(display, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask,
                           &attributes);
  if (!m_window)
  {
    Close();
    return OpenResult::NoWindow;
  }
  XStoreName(display, m_window, "MAMEOutput");
  for (int i = 0; i < kMessageCount; i++)
  {
    m_atoms[i] = XInternAtom(display, kNames[i], False);
    // A zero atom ends the opening. For example, failedMessage is 3 when "MAMEOutputRegister"
    // could not be interned.
    if (!m_atoms[i])
    {
      failedMessage = i;
      Close();
      return OpenResult::NoAtom;
    }
  }
  m_selection = XInternAtom(display, "MAMEOutput", False);
  XFlush(display);
  return OpenResult::Ok;
}

void CX11OutputWindow::Serve(RequestHandler handler)
{
  if (!m_display || m_running)
    return;
  m_handler = std::move(handler);
  // The wake pipe lets Close cut the 500 ms poll short instead of waiting out the time-out.
  if (pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
    return;
  m_running = true;
  m_thread = std::thread([this] { ThreadBody(); });
}

void CX11OutputWindow::ThreadBody()
{
  const int connection = ConnectionNumber(m_display);
  while (m_running)
  {
    std::vector<XEvent> requests;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      while (XPending(m_display) > 0)
      {
        XEvent event;
        XNextEvent(m_display, &event);
        // Every pending event is read so that XPending drains; only 32-bit client messages
        // addressed to this window are kept.
        if (event.type == ClientMessage && event.xclient.window == m_window && event.xclient.format == 32)
          requests.push_back(event);
      }
    }
    // The handler runs after the lock is released, so it may call Send or PutCopyData, which take
    // m_mutex themselves, without deadlocking.
    for (const XEvent& event : requests)
    {
      for (int message : { Register, Unregister, GetIDString })
      {
        if (event.xclient.message_type == m_atoms[message] && m_handler)
          m_handler(message, static_cast<unsigned long>(event.xclient.data.l[0]),
                    static_cast<unsigned long>(event.xclient.data.l[1]));
      }
    }
    pollfd fds[2] = { { connection, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
    // Woken by X traffic, by the wake byte or by the time-out. The non-blocking pipe is read until
    // it is empty, and then the loop checks m_running again.
    if (poll(fds, 2, 500) > 0 && (fds[1].revents & POLLIN))
    {
      char bytes[16];
      while (read(m_wake[0], bytes, sizeof(bytes)) > 0)
      {
      }
    }
  }
}

void CX11OutputWindow::Close()
{
  if (m_running)
  {
    // Cleared before the byte is written, so the woken thread leaves its loop and join returns
    // before the display is closed.
    m_running = false;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
    m_thread.join();
  }
  for (int& fd : m_wake)
  {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
  if (!m_display)
    return;
  if (m_window)
    XDestroyWindow(m_display, m_window);
  m_window = 0;
  XCloseDisplay(m_display);
  {
    std::lock_guard<std::mutex> lock(s_handlerMutex);
    // The display is removed only after XCloseDisplay, so errors reported while it closes are
    // still dropped.
    std::erase(s_ownDisplays, m_display);
  }
  m_display = nullptr;
}

bool CX11OutputWindow::Send(unsigned long target, int message, long l0, long l1, long l2)
{
  if (!m_display || !target || message < 0 || message >= kMessageCount)
    return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = m_atoms[message];
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  std::lock_guard<std::mutex> lock(m_mutex);
  // A non-zero status means only that Xlib converted the request, not that the target took it.
  const Status sent = XSendEvent(m_display, target, False, NoEventMask, &event);
  XFlush(m_display);
  return sent != 0;
}

void CX11OutputWindow::SendToAll(int message, long l0, long l1)
{
  if (!m_display)
    return;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock covers only the tree query, because Send takes it again for each window.
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
      return;
  }
  for (unsigned i = 0; i < count; i++)
  {
    if (children[i] != m_window)
      Send(children[i], message, l0, l1, 0);
  }
  if (children)
    XFree(children);
}

void CX11OutputWindow::TakeSelection()
{
  if (!m_display)
    return;
  std::lock_guard<std::mutex> lock(m_mutex);
  XSetSelectionOwner(m_display, m_selection, m_window, CurrentTime);
  XFlush(m_display);
}

bool CX11OutputWindow::PutCopyData(unsigned long target, const std::vector<uint8_t>& bytes)
{
  if (!m_display || !target)
    return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  XChangeProperty(m_display, target, m_atoms[CopyData], m_atoms[CopyData], 8, PropModeReplace, bytes.data(),
                  static_cast<int>(bytes.size()));
  XFlush(m_display);
  return true;
}
