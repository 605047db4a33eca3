#pragma once
// The X11 side of the "MAMEOutput" output protocol: a connection of its own served by a
// thread of its own, an unmapped window named "MAMEOutput", and the protocol's atoms. A
// message is a ClientMessage of format 32 whose type is the message's atom; data.l[0]
// carries the Windows wParam and data.l[1] the lParam.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

class CX11OutputWindow
{
public:
  // The protocol's messages, in the order their names are registered.
  enum Message
  {
    Start,
    Stop,
    UpdateState,
    Register,
    Unregister,
    GetIDString,
    CopyData,
    kMessageCount
  };
  static const char* MessageName(int message);

  enum class OpenResult
  {
    Ok,
    NoDisplay,
    NoWindow,
    NoAtom
  };

  // Called on the window's thread for each request a client sends (Register, Unregister,
  // GetIDString), with the message's first three longs.
  using RequestHandler = std::function<void(int message, unsigned long l0, unsigned long l1)>;

  CX11OutputWindow() = default;
  ~CX11OutputWindow();
  CX11OutputWindow(const CX11OutputWindow&) = delete;
  CX11OutputWindow& operator=(const CX11OutputWindow&) = delete;

  // failedMessage: the message whose atom could not be made (NoAtom).
  OpenResult Open(int& failedMessage);
  void Serve(RequestHandler handler);
  void Close();

  unsigned long Window() const { return m_window; }
  // A ClientMessage of a protocol message to one window; false when it could not be sent.
  bool Send(unsigned long target, int message, long l0, long l1, long l2);
  // The same to every child of the root window.
  void SendToAll(int message, long l0, long l1);
  void TakeSelection();
  // Puts bytes on a client window as the 8-bit property "MAMEOutputCopyData".
  bool PutCopyData(unsigned long target, const std::vector<uint8_t>& bytes);

private:
  void ThreadBody();

  _XDisplay* m_display = nullptr;
  unsigned long m_window = 0;
  unsigned long m_atoms[kMessageCount] = {};
  unsigned long m_selection = 0;
  std::mutex m_mutex;  // every Xlib call on the connection
  std::thread m_thread;
  std::atomic<bool> m_running{ false };
  int m_wake[2] = { -1, -1 };
  RequestHandler m_handler;
};
