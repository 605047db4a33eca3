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
#include <cstdint>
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
};

class CLinkSender
{
public:
  CLinkSender(std::string host, uint16_t port, LinkLimits limits = {});
  ~CLinkSender();
  CLinkSender(const CLinkSender&) = delete;
  CLinkSender& operator=(const CLinkSender&) = delete;

  bool Connect();
  bool Send(const void* data, uint32_t length);
  bool IsConnected() const { return m_socket != kInvalidSocket; }

private:
  void Drop();

  std::string m_host;
  uint16_t m_port;
  SocketHandle m_socket = kInvalidSocket;
  LinkLimits m_limits;
  bool m_started = false;
};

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
  bool WaitReadable(int milliseconds);
  // The next message, or empty for an empty message or a lost peer (LastReceiveLost
  // tells). The buffer stays valid until the next call.
  const std::vector<uint8_t>& Receive();
  // Whether the last Receive lost its peer. IsConnected cannot tell: the next peer may
  // be accepted the moment the lost one is dropped.
  bool LastReceiveLost() const { return m_lost; }
  // Closes the connection with the present peer, so that the next one can be accepted.
  void DropPeer();

private:
  void AcceptThread();
  const std::vector<uint8_t>& Lost();

  SocketHandle m_listening = kInvalidSocket;
  std::atomic<SocketHandle> m_peer{ kInvalidSocket };
  std::thread m_acceptThread;
  std::atomic<bool> m_running{ false };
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
