#pragma once
// Both directions of a board's place in the ring: the sender to the next cabinet, the
// receiver of the previous one, and the link's thread, which connects them and then sends
// what the board queues, so that the board's frame never waits on the network longer than
// it asks to. A side that is lost is connected again at a steady pace, and the thread stops
// promptly when the board goes.

#include "Network/CabinetLink.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What became of a message handed to the link.
enum class LinkSend
{
  Queued,  // the link's thread sends it
  Full,    // the next cabinet has not taken what waits before it; nothing was queued
  Lost,    // not connected
};

class CLinkConnection
{
public:
  // What may wait for the next cabinet before the board is told the queue is full.
  static constexpr size_t kQueueMessages = 64;
  static constexpr size_t kQueueBytes = 2 * size_t(kLinkMaxMessage);

  CLinkConnection(const std::string& addressOut, uint16_t portOut, const std::string& listenAddress, uint16_t portIn,
                  LinkLimits limits);
  ~CLinkConnection();
  CLinkConnection(const CLinkConnection&) = delete;
  CLinkConnection& operator=(const CLinkConnection&) = delete;

  // Starts the link's thread unless connected or already connecting.
  void StartConnecting();
  // Whether both directions are up; notices a side that was lost since.
  bool IsConnected();
  bool IsConnecting() const { return m_connecting; }
  // The flag as last seen, for status lines.
  bool WasConnected() const { return m_connected; }

  // Queues a message for the next cabinet, waiting at most that long for room. A message
  // always fits an empty queue.
  LinkSend Send(const void* data, uint32_t length, int milliseconds);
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
  void LinkThread();
  void SendQueued();
  void Stop();

  std::string m_addressOut;
  uint16_t m_portOut;
  // Used by the link's thread alone while it runs.
  std::unique_ptr<CLinkSender> m_sender;
  std::unique_ptr<CLinkReceiver> m_receiver;
  std::thread m_thread;
  std::atomic<bool> m_stop{ false };
  std::atomic<bool> m_connected{ false };
  std::atomic<bool> m_connecting{ false };
  // The sender's connection as the link's thread last left it.
  std::atomic<bool> m_senderUp{ false };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::vector<uint8_t>> m_queue;
  // The queue and the message being sent, which counts until it is gone.
  size_t m_queuedMessages = 0;
  size_t m_queuedBytes = 0;
  std::vector<uint8_t> m_empty;
};
