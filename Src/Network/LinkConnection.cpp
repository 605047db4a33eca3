#include "Network/LinkConnection.h"
#include "Core/Logger.h"

#include <chrono>

namespace
{
  constexpr int kRetryMs = 100;
  constexpr int kSliceMs = 5;
}

CLinkConnection::CLinkConnection(const std::string& addressOut, uint16_t portOut, const std::string& listenAddress,
                                 uint16_t portIn, LinkLimits limits)
  : m_addressOut(addressOut), m_portOut(portOut),
    m_sender(std::make_unique<CLinkSender>(addressOut, portOut, limits)),
    m_receiver(std::make_unique<CLinkReceiver>(listenAddress, portIn, limits))
{
}

CLinkConnection::~CLinkConnection()
{
  Stop();
  m_receiver.reset();
  m_sender.reset();
}

void CLinkConnection::Stop()
{
  m_stop = true;
  if (m_thread.joinable())
    m_thread.join();
  m_connecting = false;
}

void CLinkConnection::StartConnecting()
{
  if (m_connected || m_connecting)
    return;
  if (m_thread.joinable())
    m_thread.join();
  m_stop = false;
  m_connecting = true;
  m_thread = std::thread([this] { ConnectThread(); });
}

void CLinkConnection::ConnectThread()
{
  LogInfo("Net board: connecting to %s:%i ..", m_addressOut.c_str(), int(m_portOut));
  while (!m_stop && !m_sender->Connect())
    for (int waited = 0; waited < kRetryMs && !m_stop; waited += kSliceMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
  while (!m_stop && !m_receiver->IsConnected())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!m_stop)
  {
    LogInfo("Net board: connected.");
    m_connected = true;
  }
  m_connecting = false;
}

bool CLinkConnection::IsConnected()
{
  if (m_connected && !m_connecting && (!m_sender->IsConnected() || !m_receiver->IsConnected()))
    m_connected = false;
  return m_connected;
}

bool CLinkConnection::Send(const void* data, uint32_t length)
{
  if (!m_connected)
    return false;
  if (!m_sender->Send(data, length))
  {
    m_connected = false;
    return false;
  }
  return true;
}

const std::vector<uint8_t>& CLinkConnection::Receive()
{
  if (!m_connected)
    return m_empty;
  const std::vector<uint8_t>& message = m_receiver->Receive();
  if (m_receiver->LastReceiveLost())
    m_connected = false;
  return message;
}

LinkPoll CLinkConnection::Poll(int milliseconds)
{
  if (!m_connected)
    return LinkPoll::Lost;
  const LinkPoll result = m_receiver->Poll(milliseconds);
  if (result == LinkPoll::Lost)
    m_connected = false;
  return result;
}
