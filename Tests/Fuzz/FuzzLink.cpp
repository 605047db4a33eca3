// The cabinet link's framing: the input is what the previous cabinet sends, read message
// by message until the peer is gone.
#include "FuzzSupport.h"
#include "Network/CabinetLink.h"
#include "OSD/Sockets.h"

#include <chrono>
#include <memory>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  static const std::unique_ptr<CLinkReceiver> receiver = [] {
    NetStartup();
    LinkLimits limits;
    limits.beginMs = 20;
    limits.completeMs = 20;
    return std::make_unique<CLinkReceiver>("127.0.0.1", 0, limits);
  }();
  if (!receiver->IsListening() || size > 65536)
    return 0;
  const SocketHandle peer = SocketConnect("127.0.0.1", receiver->GetPort(), 1000);
  if (peer == kInvalidSocket)
    return 0;
  // The whole input goes out before anything is read: it fits the loopback's buffers.
  (void)SocketSendAll(peer, data, size, 1000);
  SocketClose(peer);
  for (int wait = 0; wait < 1000 && !receiver->IsConnected(); wait++)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  for (int message = 0; message < 100000 && receiver->IsConnected(); message++)
  {
    (void)receiver->Receive();
    if (receiver->LastReceiveLost())
      break;
  }
  receiver->DropPeer();
  return 0;
}
