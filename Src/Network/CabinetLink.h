#pragma once
// The cabinet link: each cabinet sends to the next one of the ring and receives from the
// previous one. A message on the wire is a 32-bit little-endian signed length and that
// many bytes; nothing else is framed, acknowledged or typed.
//
// The previous cabinet is a stranger on the network: every length it sends is checked,
// and a peer that sends nonsense, stalls inside a message or stays silent too long is
// dropped, so that the next one can be accepted.

#include "OSD/Sockets.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr uint32_t kLinkMaxMessage = 0x1000000;

struct LinkLimits
{
  int beginMs = 30000;     // a receive waits this long for a message to begin
  int completeMs = 5000;   // a begun message must be complete within this
  int sendStallMs = 5000;  // a send that makes no progress this long fails
  int connectMs = 3000;    // one connect attempt
  int frameWaitMs = 4;     // what a board's frame may wait for a message, or for room to send one
};

class CLinkSender
{
public:
  CLinkSender(std::string host, uint16_t port, LinkLimits limits = {});
  ~CLinkSender();
  CLinkSender(const CLinkSender&) = delete;
  CLinkSender& operator=(const CLinkSender&) = delete;

  // One attempt to connect, ended at once when the stop flag (when given) is set.
  bool Connect(const std::atomic<bool>* stop = nullptr);
  // Sends one message. A stop flag, when given, is looked at while the next cabinet takes
  // nothing: once it is set the send gives up at once and closes the socket, since a
  // message cut short would break the stream.
  bool Send(const void* data, uint32_t length, const std::atomic<bool>* stop = nullptr);
  bool IsConnected() const { return m_socket != kInvalidSocket; }
  // The next cabinet never sends on this connection, so anything to read on it means the
  // cabinet has closed it (its program quit), though the socket still reads as connected
  // until a send fails. Closes and forgets such a connection; true when it did.
  bool DropIfPeerGone();

private:
  enum class Write { Done, Failed, Stopped };
  Write WriteAll(const uint8_t* data, size_t size, const std::atomic<bool>* stop);
  void Drop();

  std::string m_host;
  uint16_t m_port;
  SocketHandle m_socket = kInvalidSocket;
  LinkLimits m_limits;
  bool m_started = false;
};

// What a poll of the receiver found.
enum class LinkPoll { Message, Pending, Lost };

// The receiver reads on a thread of its own: it accepts one peer at a time and queues its
// messages, so that whoever takes them never waits on the network longer than it asks to.
class CLinkReceiver
{
public:
  // address: where to listen ("" every interface); port 0 picks a free port.
  CLinkReceiver(const std::string& address, uint16_t port, LinkLimits limits = {});
  ~CLinkReceiver();
  CLinkReceiver(const CLinkReceiver&) = delete;
  CLinkReceiver& operator=(const CLinkReceiver&) = delete;

  bool IsListening() const { return m_listening != kInvalidSocket; }
  // The port listened on (the one picked when asked for 0), 0 when not listening.
  uint16_t GetPort() const { return m_port; }
  bool IsConnected() const { return m_peer.load() != kInvalidSocket; }
  // Whether a message (or the loss of the peer) is there to be taken within that time.
  bool WaitReadable(int milliseconds);
  // Waits at most that long for the next message: Message (in Message()), Pending (nothing
  // yet; the peer is kept until it has been silent for the begin limit, counted over the
  // polls that found nothing) or Lost (no peer, or the peer went or broke the framing).
  LinkPoll Poll(int milliseconds);
  const std::vector<uint8_t>& Message() const { return m_buffer; }
  // The next message, waiting up to the begin limit, or empty for an empty message or a
  // lost peer (LastReceiveLost tells). The buffer stays valid until the next call.
  const std::vector<uint8_t>& Receive();
  // Whether the last Receive or Poll lost its peer. IsConnected cannot tell: the next peer
  // may be accepted the moment the lost one is dropped.
  bool LastReceiveLost() const { return m_lost; }
  // Closes the connection with the present peer and forgets what it sent, so that the next
  // one can be accepted.
  void DropPeer();

private:
  struct Item
  {
    bool lost = false;
    std::vector<uint8_t> bytes;
  };

  enum class Read { Done, Closed, TimedOut, Stopped };

  void LinkThread();
  bool ServePeer(SocketHandle peer);
  Read ReadAll(SocketHandle peer, uint8_t* data, size_t size, int64_t deadline);
  void QueueLoss();
  const std::vector<uint8_t>& Lost();

  SocketHandle m_listening = kInvalidSocket;
  // Owned by the link thread: set when it accepts, closed and cleared only by it.
  std::atomic<SocketHandle> m_peer{ kInvalidSocket };
  std::thread m_thread;
  std::atomic<bool> m_running{ false };
  std::atomic<bool> m_dropRequested{ false };
  // A message has begun arriving: its completion limit, not the begin limit, applies.
  std::atomic<bool> m_inMessage{ false };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Item> m_queue;
  size_t m_queuedBytes = 0;
  // The loss of the last peer is queued and not yet taken: no new peer is accepted until it
  // is, so that a loss is never mistaken for the next peer's.
  bool m_lossQueued = false;
  int64_t m_waitingSince = -1;
  std::vector<uint8_t> m_buffer;
  LinkLimits m_limits;
  uint16_t m_port = 0;
  bool m_started = false;
  bool m_lost = false;
};

// Where a receiver listens for the "AddressIn" setting: the text itself when given;
// when empty, the loopback address when the next cabinet is on this machine (so that a
// lone machine exposes nothing), every interface otherwise.
std::string LinkListenAddress(const std::string& addressIn, const std::string& addressOut);

// FNV-1a over bytes (offset basis 0x811C9DC5, prime 16777619).
uint32_t LinkHashFNV1a(const uint8_t* data, size_t size, uint32_t hash = 0x811C9DC5u);
