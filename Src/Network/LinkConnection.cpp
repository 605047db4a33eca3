#include "Network/LinkConnection.h"
#include "Core/Logger.h"

#include <algorithm>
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
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable())
    m_thread.join();
  m_connecting = false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.clear();
  m_queuedMessages = m_queuedBytes = 0;
}

void CLinkConnection::StartConnecting()
{
  if (m_connected || m_connecting)
    return;
  // A thread still sending to a next cabinet whose other side went: it ends between
  // messages, or drops a message it is in the middle of.
  Stop();
  m_stop = false;
  m_connecting = true;
  m_thread = std::thread([this] { LinkThread(); });
}

void CLinkConnection::LinkThread()
{
  // A connection to the next cabinet that outlived the loss of the other side is kept only
  // while the cabinet is still there. A restarted one is connected anew: it is looked at
  // again once the previous cabinet is back, by when a next cabinet that restarted (in a
  // ring of two, the same one) has surely closed its old connection.
  for (bool kept = false; !kept;)
  {
    m_sender->DropIfPeerGone();
    if (!m_sender->IsConnected())
    {
      LogInfo("Net board: connecting to %s:%i ..", m_addressOut.c_str(), int(m_portOut));
      while (!m_stop && !m_sender->Connect(&m_stop))
        for (int waited = 0; waited < kRetryMs && !m_stop; waited += kSliceMs)
          std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
    }
    m_senderUp = m_sender->IsConnected();
    while (!m_stop && !m_receiver->IsConnected())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_stop)
    {
      m_connecting = false;
      return;
    }
    kept = !m_sender->DropIfPeerGone();
  }
  m_senderUp = m_sender->IsConnected();
  LogInfo("Net board: connected.");
  m_connected = true;
  m_connecting = false;
  SendQueued();
}

// The messages the board queued, in order, until the next cabinet is lost or the link stops.
void CLinkConnection::SendQueued()
{
  for (;;)
  {
    std::vector<uint8_t> message;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop)
        return;
      message = std::move(m_queue.front());
      m_queue.pop_front();
    }
    const bool sent = m_sender->Send(message.data(), uint32_t(message.size()), &m_stop);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_queuedMessages--;
      m_queuedBytes -= message.size();
      if (!sent)
      {
        // What waits behind a lost message would reach a next cabinet out of turn.
        m_queue.clear();
        m_queuedMessages = m_queuedBytes = 0;
        m_senderUp = m_sender->IsConnected();
        if (!m_senderUp)
          m_connected = false;
      }
    }
    m_changed.notify_all();
    if (!sent)
      return;
  }
}

bool CLinkConnection::IsConnected()
{
  if (m_connected && !m_connecting && (!m_senderUp || !m_receiver->IsConnected()))
    m_connected = false;
  return m_connected;
}

LinkSend CLinkConnection::Send(const void* data, uint32_t length, int milliseconds)
{
  if (!m_connected || length > kLinkMaxMessage || (length > 0 && !data))
    return LinkSend::Lost;
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto room = [&] {
    return m_queuedMessages == 0 ||
           (m_queuedMessages < kQueueMessages && m_queuedBytes + length <= kQueueBytes);
  };
  m_changed.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)),
                     [&] { return room() || !m_senderUp || m_stop; });
  if (!m_senderUp || m_stop)
  {
    m_connected = false;
    return LinkSend::Lost;
  }
  if (!room())
    return LinkSend::Full;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  m_queue.emplace_back(bytes, bytes + length);
  m_queuedMessages++;
  m_queuedBytes += length;
  lock.unlock();
  m_changed.notify_all();
  return LinkSend::Queued;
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
