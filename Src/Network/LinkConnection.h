#pragma once
// Both directions of a board's place in the ring: the sender to the next cabinet, the
// receiver of the previous one, and a thread that connects them without holding up the
// board. The board sends and receives only while both are up; a side that is lost is
// connected again at a steady pace, and the thread stops promptly when the board goes.

#include "Network/CabinetLink.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class CLinkConnection
{
public:
  CLinkConnection(const std::string& addressOut, uint16_t portOut, const std::string& listenAddress, uint16_t portIn,
                  LinkLimits limits);
  ~CLinkConnection();
  CLinkConnection(const CLinkConnection&) = delete;
  CLinkConnection& operator=(const CLinkConnection&) = delete;

  // Starts the connect thread unless connected or already connecting.
  void StartConnecting();
  // Whether both directions are up; notices a side that was lost since.
  bool IsConnected();
  bool IsConnecting() const { return m_connecting; }
  // The flag as last seen, for status lines.
  bool WasConnected() const { return m_connected; }

  // A message to the next cabinet; false when not connected or the send failed.
  bool Send(const void* data, uint32_t length);
  // The next message from the previous cabinet (empty: an empty message or a lost peer),
  // waiting for it up to the begin limit.
  const std::vector<uint8_t>& Receive();
  // Waits at most that long for the next message, which is then in Message(). Lost when
  // not connected or the peer was lost.
  LinkPoll Poll(int milliseconds);
  const std::vector<uint8_t>& Message() const { return m_receiver->Message(); }
  CLinkReceiver& Receiver() { return *m_receiver; }
  const CLinkReceiver& Receiver() const { return *m_receiver; }

private:
  void ConnectThread();
  void Stop();

  std::string m_addressOut;
  uint16_t m_portOut;
  std::unique_ptr<CLinkSender> m_sender;
  std::unique_ptr<CLinkReceiver> m_receiver;
  std::thread m_thread;
  std::atomic<bool> m_stop{ false };
  std::atomic<bool> m_connected{ false };
  std::atomic<bool> m_connecting{ false };
  std::vector<uint8_t> m_empty;
};
