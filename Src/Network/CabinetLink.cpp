#include "Network/CabinetLink.h"
#include "Core/Logger.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace
{
  constexpr int kAcceptSliceMs = 16;

  void PutLength(uint8_t (&bytes)[4], uint32_t length)
  {
    for (int i = 0; i < 4; i++)
      bytes[i] = uint8_t(length >> (8 * i));
  }
}

uint32_t LinkHashFNV1a(const uint8_t* data, size_t size, uint32_t hash)
{
  for (size_t i = 0; i < size; i++)
  {
    hash ^= data[i];
    hash *= 16777619u;
  }
  return hash;
}

std::string LinkListenAddress(const std::string& addressIn, const std::string& addressOut)
{
  if (!addressIn.empty())
    return addressIn;
  if (!IsLoopbackAddress(addressOut))
    return "";
  return addressOut.find(':') != std::string::npos ? "::1" : "127.0.0.1";
}

CLinkSender::CLinkSender(std::string host, uint16_t port, LinkLimits limits)
  : m_host(std::move(host)), m_port(port), m_limits(limits)
{
  m_started = NetStartup();
}

CLinkSender::~CLinkSender()
{
  Drop();
  if (m_started)
    NetCleanup();
}

void CLinkSender::Drop()
{
  SocketClose(m_socket);
  m_socket = kInvalidSocket;
}

bool CLinkSender::Connect(const std::atomic<bool>* stop)
{
  if (m_socket != kInvalidSocket)
    return true;
  m_socket = SocketConnect(m_host, m_port, m_limits.connectMs, stop);
  return m_socket != kInvalidSocket;
}

bool CLinkSender::DropIfPeerGone()
{
  if (m_socket == kInvalidSocket || !SocketPeerGone(m_socket))
    return false;
  LogInfo("Net board: the next cabinet closed the connection.");
  Drop();
  return true;
}

// In slices, so that a stop is seen within one even while the next cabinet takes nothing;
// the stall limit counts from the last byte it took.
CLinkSender::Write CLinkSender::WriteAll(const uint8_t* data, size_t size, const std::atomic<bool>* stop)
{
  int64_t progress = SocketNowMs();
  while (size > 0)
  {
    const long sent = SocketSend(m_socket, data, size);
    if (sent > 0)
    {
      data += sent;
      size -= size_t(sent);
      progress = SocketNowMs();
      continue;
    }
    if (sent == 0 || !SocketWouldBlock())
      return Write::Failed;
    if (stop && stop->load())
      return Write::Stopped;
    const int64_t left = progress + m_limits.sendStallMs - SocketNowMs();
    if (left <= 0 || SocketWait(m_socket, SocketWaitFor::Write, int(std::min<int64_t>(left, kAcceptSliceMs))) < 0)
      return Write::Failed;
  }
  return Write::Done;
}

bool CLinkSender::Send(const void* data, uint32_t length, const std::atomic<bool>* stop)
{
  if (m_socket == kInvalidSocket)
    return false;
  if (length > kLinkMaxMessage || (length > 0 && !data))
    return false;
  uint8_t header[4];
  PutLength(header, length);
  Write result = WriteAll(header, sizeof(header), stop);
  if (result == Write::Done && length > 0)
    result = WriteAll(static_cast<const uint8_t*>(data), length, stop);
  if (result == Write::Done)
    return true;
  if (result == Write::Failed)
    LogError("Net board: lost the connection to the next cabinet.");
  Drop();
  return false;
}

CLinkReceiver::CLinkReceiver(const std::string& address, uint16_t port, LinkLimits limits) : m_limits(limits)
{
  m_started = NetStartup();
  if (!m_started)
  {
    LogError("Net board: socket start-up failed (%d).", SocketLastError());
    return;
  }
  m_listening = SocketListen(address, port);
  if (m_listening == kInvalidSocket)
  {
    LogError("Net board: could not listen on port %d (%d).", int(port), SocketLastError());
    return;
  }
  m_port = SocketLocalPort(m_listening);
  m_running = true;
  m_thread = std::thread([this] { LinkThread(); });
}

CLinkReceiver::~CLinkReceiver()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
  }
  m_changed.notify_all();
  if (m_thread.joinable())
    m_thread.join();
  SocketClose(m_peer.exchange(kInvalidSocket));
  SocketClose(m_listening);
  if (m_started)
    NetCleanup();
}

// A loss is queued behind the peer's messages and the peer stays until it is taken, so that
// the receiver reads as connected until then (as a blocking receive would have).
void CLinkReceiver::QueueLoss()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(Item{ true, {} });
    m_lossQueued = true;
    m_inMessage = false;
  }
  m_changed.notify_all();
}

// In slices, so that a drop or the receiver's end is seen within one even in the middle of
// a message that trickles in.
CLinkReceiver::Read CLinkReceiver::ReadAll(SocketHandle peer, uint8_t* data, size_t size, int64_t deadline)
{
  while (size > 0)
  {
    if (!m_running || m_dropRequested)
      return Read::Stopped;
    const long got = SocketRecv(peer, data, size);
    if (got > 0)
    {
      data += got;
      size -= size_t(got);
      continue;
    }
    if (got == 0 || !SocketWouldBlock())
      return Read::Closed;
    const int64_t left = deadline - SocketNowMs();
    if (left <= 0)
      return Read::TimedOut;
    if (SocketWait(peer, SocketWaitFor::Read, int(std::min<int64_t>(left, kAcceptSliceMs))) < 0)
      return Read::Closed;
  }
  return Read::Done;
}

// One message of the peer into the queue, when one begins within a slice. False when the
// peer is lost (and already closed); true also when the read stopped for a drop or the
// receiver's end, which the link thread carries out next.
bool CLinkReceiver::ServePeer(SocketHandle peer)
{
  const int ready = SocketWait(peer, SocketWaitFor::Read, kAcceptSliceMs);
  if (ready == 0)
    return true;
  if (ready < 0)
  {
    LogInfo("Net board: the previous cabinet closed the connection.");
    return false;
  }
  m_inMessage = true;
  const int64_t deadline = SocketNowMs() + m_limits.completeMs;
  uint8_t header[4];
  Read read = ReadAll(peer, header, sizeof(header), deadline);
  if (read == Read::Stopped)
    return true;
  if (read != Read::Done)
  {
    if (read == Read::TimedOut)
      LogError("Net board: a message from the previous cabinet was cut off; dropped it.");
    else
      LogInfo("Net board: the previous cabinet closed the connection.");
    return false;
  }
  const uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                          uint32_t(header[3]) << 24;
  if (length > kLinkMaxMessage)
  {
    LogError("Net board: the previous cabinet sent a message length of %d bytes; dropped it.", int32_t(length));
    return false;
  }
  std::vector<uint8_t> bytes(length);
  read = length > 0 ? ReadAll(peer, bytes.data(), length, deadline) : Read::Done;
  if (read == Read::Stopped)
    return true;
  if (read != Read::Done)
  {
    LogError("Net board: a message of %u bytes from the previous cabinet was cut off; dropped it.", length);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queuedBytes += bytes.size();
    m_queue.push_back(Item{ false, std::move(bytes) });
  }
  m_inMessage = false;
  m_changed.notify_all();
  return true;
}

void CLinkReceiver::LinkThread()
{
  // A peer may run ahead by this much before its messages wait in the network.
  constexpr size_t kQueueMessages = 64;
  constexpr size_t kQueueBytes = 2 * size_t(kLinkMaxMessage);
  while (m_running)
  {
    SocketHandle peer;
    bool wait;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      peer = m_peer.load();
      if (peer != kInvalidSocket && m_dropRequested)
      {
        // Closed and forgotten in one step with the request's end, so that the one who
        // asked finds the peer gone.
        m_peer = kInvalidSocket;
        m_queue.clear();
        m_queuedBytes = 0;
        m_lossQueued = false;
        m_dropRequested = false;
        m_inMessage = false;
        lock.unlock();
        SocketClose(peer);
        m_changed.notify_all();
        continue;
      }
      // A lost peer waits for its loss to be taken; a full queue for room.
      wait = peer != kInvalidSocket &&
             (m_lossQueued || m_queue.size() >= kQueueMessages || m_queuedBytes >= kQueueBytes);
      if (wait)
        m_changed.wait_for(lock, std::chrono::milliseconds(kAcceptSliceMs));
    }
    if (wait)
      continue;
    if (peer != kInvalidSocket)
    {
      if (!ServePeer(peer))
        QueueLoss();
      continue;
    }
    m_dropRequested = false;
    if (SocketWait(m_listening, SocketWaitFor::Read, kAcceptSliceMs) != 1)
      continue;
    SocketHandle s = SocketAccept(m_listening);
    if (s == kInvalidSocket)
    {
      if (!SocketWouldBlock() && m_running)
      {
        LogError("Net board: accept failed (%d).", SocketLastError());
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptSliceMs));
      }
      continue;
    }
    m_peer = s;
    LogInfo("Net board: accepted a connection.");
  }
}

void CLinkReceiver::DropPeer()
{
  m_waitingSince = -1;
  if (!m_running)
  {
    SocketClose(m_peer.exchange(kInvalidSocket));
    return;
  }
  SocketHandle lostPeer = kInvalidSocket;
  bool delegated = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_peer.load() == kInvalidSocket || m_lossQueued)
    {
      // Gone already (the link thread no longer reads it): close it here and forget its
      // loss, so that the next peer is accepted.
      lostPeer = m_peer.exchange(kInvalidSocket);
      m_queue.clear();
      m_queuedBytes = 0;
      m_lossQueued = false;
    }
    else
    {
      m_dropRequested = true;
      delegated = true;
    }
  }
  if (!delegated)
  {
    SocketClose(lostPeer);
    m_changed.notify_all();
    return;
  }
  // The link thread owns a live peer's socket: it closes it between messages.
  m_changed.notify_all();
  while (m_running && m_dropRequested)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

const std::vector<uint8_t>& CLinkReceiver::Lost()
{
  m_lost = true;
  m_waitingSince = -1;
  m_buffer.clear();
  return m_buffer;
}

bool CLinkReceiver::WaitReadable(int milliseconds)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)), [this] {
    return !m_queue.empty() || !m_running;
  });
}

LinkPoll CLinkReceiver::Poll(int milliseconds)
{
  m_lost = false;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ready = [this] { return !m_queue.empty() || m_peer.load() == kInvalidSocket || !m_running; };
    m_changed.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)), ready);
    if (m_queue.empty() && m_peer.load() == kInvalidSocket)
    {
      lock.unlock();
      Lost();
      return LinkPoll::Lost;
    }
    if (!m_queue.empty())
    {
      Item item = std::move(m_queue.front());
      m_queue.pop_front();
      m_queuedBytes -= item.bytes.size();
      if (item.lost)
      {
        // The peer goes with its loss; the next one may be accepted from now on.
        m_lossQueued = false;
        const SocketHandle peer = m_peer.exchange(kInvalidSocket);
        lock.unlock();
        SocketClose(peer);
        m_changed.notify_all();
        Lost();
        return LinkPoll::Lost;
      }
      m_buffer = std::move(item.bytes);
      m_waitingSince = -1;
      return LinkPoll::Message;
    }
  }
  // Silence counts while someone waits for a message and none has begun.
  const int64_t now = SocketNowMs();
  if (m_inMessage || m_waitingSince < 0)
  {
    m_waitingSince = now - std::max(milliseconds, 0);
    return LinkPoll::Pending;
  }
  if (now - m_waitingSince < m_limits.beginMs)
    return LinkPoll::Pending;
  LogError("Net board: the previous cabinet sent nothing for %d ms; dropped it.", m_limits.beginMs);
  DropPeer();
  Lost();
  return LinkPoll::Lost;
}

const std::vector<uint8_t>& CLinkReceiver::Receive()
{
  for (;;)
  {
    switch (Poll(kAcceptSliceMs))
    {
    case LinkPoll::Message:
      return m_buffer;
    case LinkPoll::Lost:
      return m_buffer;
    case LinkPoll::Pending:
      break;
    }
  }
}
