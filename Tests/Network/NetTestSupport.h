#pragma once
// Shared pieces of the net board tests: free loopback ports, waiting with a limit, and a
// settings tree for a board of the ring.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Network/CabinetLink.h"
#include "OSD/Sockets.h"
#include "Support/Waits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

inline uint16_t FreeLoopbackPort()
{
  SocketHandle s = SocketListen("127.0.0.1", 0);
  uint16_t port = SocketLocalPort(s);
  SocketClose(s);
  return port;
}

// Ports for the cabinets of one ring. Each comes from a socket that was closed again, so the
// system may hand the same one out twice; a ring whose in and out ports met would link a
// cabinet to itself.
inline std::vector<uint16_t> DistinctLoopbackPorts(size_t count)
{
  std::vector<uint16_t> ports;
  while (ports.size() < count)
  {
    const uint16_t port = FreeLoopbackPort();
    bool taken = false;
    for (uint16_t other : ports)
      taken = taken || other == port;
    if (!taken)
      ports.push_back(port);
  }
  return ports;
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::steady_clock::duration limit = kEventWait)
{
  return WaitUntil(done, limit);
}

inline LinkLimits ShortLimits()
{
  LinkLimits limits;
  limits.beginMs = 2000;
  limits.completeMs = 500;
  limits.sendStallMs = 500;
  limits.connectMs = 500;
  // Generous, so that a busy machine never turns a prompt peer into a late one; the tests
  // of slow and silent peers set their own.
  limits.frameWaitMs = 200;
  return limits;
}

inline Util::Config::Node LinkSettings(uint16_t portIn, uint16_t portOut, const std::string& addressOut = "127.0.0.1")
{
  Util::Config::Node root = BuildDefaultSettings();
  root.StoreAt<std::string>("PortIn", std::to_string(portIn));
  root.StoreAt<std::string>("PortOut", std::to_string(portOut));
  root.StoreAt<std::string>("AddressOut", addressOut);
  return root;
}

// A next cabinet that is switched off, on loopback: a listener that accepts nothing and whose
// accept queue is full, so that the system drops every further connection request unanswered
// and a connect hangs until its time limit. full tells whether a connect was seen to hang.
struct DeafListener
{
  DeafListener()
  {
    listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listening < 0 || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listening, 0) != 0)
      return;
    port = SocketLocalPort(listening);
    constexpr int kHangMs = 300;
    for (int i = 0; i < 16 && !full; i++)
    {
      const auto start = std::chrono::steady_clock::now();
      SocketHandle s = SocketConnect("127.0.0.1", port, kHangMs);
      if (s != kInvalidSocket)
        queued.push_back(s);
      else
        full = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kHangMs - 50);
    }
  }
  ~DeafListener()
  {
    for (SocketHandle s : queued)
      SocketClose(s);
    SocketClose(listening);
  }
  DeafListener(const DeafListener&) = delete;
  DeafListener& operator=(const DeafListener&) = delete;

  SocketHandle listening = kInvalidSocket;
  std::vector<SocketHandle> queued;
  uint16_t port = 0;
  bool full = false;
};
