#include "Network/CabinetLink.h"
#include "Core/Logger.h"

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

bool CLinkSender::Connect()
{
  if (m_socket != kInvalidSocket)
    return true;
  m_socket = SocketConnect(m_host, m_port, m_limits.connectMs);
  return m_socket != kInvalidSocket;
}

bool CLinkSender::Send(const void* data, uint32_t length)
{
  if (m_socket == kInvalidSocket)
    return false;
  if (length > kLinkMaxMessage || (length > 0 && !data))
    return false;
  uint8_t header[4];
  PutLength(header, length);
  if (!SocketSendAll(m_socket, header, sizeof(header), m_limits.sendStallMs) ||
      (length > 0 && !SocketSendAll(m_socket, data, length, m_limits.sendStallMs)))
  {
    LogError("Net board: lost the connection to the next cabinet.");
    Drop();
    return false;
  }
  return true;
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
  m_acceptThread = std::thread([this] { AcceptThread(); });
}

CLinkReceiver::~CLinkReceiver()
{
  m_running = false;
  if (m_acceptThread.joinable())
    m_acceptThread.join();
  DropPeer();
  SocketClose(m_listening);
  if (m_started)
    NetCleanup();
}

void CLinkReceiver::AcceptThread()
{
  while (m_running)
  {
    // While a peer is served, further connections wait in the backlog.
    if (m_peer.load() != kInvalidSocket)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptSliceMs));
      continue;
    }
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
    SocketClose(m_peer.exchange(s));
    LogInfo("Net board: accepted a connection.");
  }
}

void CLinkReceiver::DropPeer()
{
  SocketClose(m_peer.exchange(kInvalidSocket));
}

const std::vector<uint8_t>& CLinkReceiver::Lost()
{
  m_lost = true;
  DropPeer();
  m_buffer.clear();
  return m_buffer;
}

bool CLinkReceiver::WaitReadable(int milliseconds)
{
  SocketHandle peer = m_peer.load();
  if (peer == kInvalidSocket)
    return false;
  return SocketWait(peer, SocketWaitFor::Read, milliseconds) == 1;
}

const std::vector<uint8_t>& CLinkReceiver::Receive()
{
  m_lost = false;
  SocketHandle peer = m_peer.load();
  if (peer == kInvalidSocket)
    return Lost();

  int begin = SocketWait(peer, SocketWaitFor::Read, m_limits.beginMs);
  if (begin != 1)
  {
    if (begin == 0)
      LogError("Net board: the previous cabinet sent nothing for %d ms; dropped it.", m_limits.beginMs);
    return Lost();
  }
  const int64_t deadline = SocketNowMs() + m_limits.completeMs;
  uint8_t header[4];
  if (!SocketRecvAll(peer, header, sizeof(header), deadline))
  {
    if (SocketNowMs() >= deadline)
      LogError("Net board: a message from the previous cabinet was cut off; dropped it.");
    else
      LogInfo("Net board: the previous cabinet closed the connection.");
    return Lost();
  }
  uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                    uint32_t(header[3]) << 24;
  if (length > kLinkMaxMessage)
  {
    LogError("Net board: the previous cabinet sent a message length of %d bytes; dropped it.", int32_t(length));
    return Lost();
  }
  m_buffer.resize(length);
  if (length > 0 && !SocketRecvAll(peer, m_buffer.data(), length, deadline))
  {
    LogError("Net board: a message of %u bytes from the previous cabinet was cut off; dropped it.", length);
    return Lost();
  }
  return m_buffer;
}
