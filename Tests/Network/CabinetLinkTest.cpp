// The cabinet link over loopback: messages at the size limits, a receiver that takes the
// next peer after losing one, and peers that break the framing.

#include "Network/CabinetLink.h"
#include "OSD/Sockets.h"
#include "../Support/LogCapture.h"
#include "../Support/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace
{
  LinkLimits ShortLimits()
  {
    LinkLimits limits;
    limits.beginMs = 300;
    limits.completeMs = 300;
    limits.sendStallMs = 300;
    limits.connectMs = 1000;
    return limits;
  }

  bool WaitFor(const std::function<bool()>& done, std::chrono::steady_clock::duration limit = kEventWait)
  {
    return WaitUntil(done, limit);
  }

  // A peer of the test's own that writes whatever bytes it is given.
  struct RawPeer
  {
    explicit RawPeer(uint16_t port) : socket(SocketConnect("127.0.0.1", port, kEventWaitMs)) {}
    ~RawPeer() { SocketClose(socket); }
    bool Write(const std::vector<uint8_t>& bytes) { return SocketSendAll(socket, bytes.data(), bytes.size(), kEventWaitMs); }
    bool WriteLength(int32_t length)
    {
      uint32_t v = uint32_t(length);
      return Write({ uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24) });
    }
    SocketHandle socket;
  };

  struct Pair
  {
    // The link's own limits: a 16 MiB message may take a while on a busy machine.
    Pair() : receiver("127.0.0.1", 0), sender("127.0.0.1", receiver.GetPort()) {}
    bool Link()
    {
      return sender.Connect() && WaitFor([&] { return receiver.IsConnected(); });
    }
    CLinkReceiver receiver;
    CLinkSender sender;
  };

  std::vector<uint8_t> Pattern(size_t size)
  {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
      bytes[i] = uint8_t(i * 7 + (i >> 11));
    return bytes;
  }
}

TEST(CabinetLink, CarriesMessagesOfEverySizeUpToTheLimit)
{
  Pair pair;
  ASSERT_TRUE(pair.receiver.IsListening());
  ASSERT_NE(pair.receiver.GetPort(), 0);
  ASSERT_TRUE(pair.Link());
  for (size_t size : { size_t(0), size_t(1), size_t(13), size_t(4096), size_t(kLinkMaxMessage) })
  {
    std::vector<uint8_t> message = Pattern(size);
    std::thread send([&] { EXPECT_TRUE(pair.sender.Send(message.data(), uint32_t(message.size()))); });
    const std::vector<uint8_t>& got = pair.receiver.Receive();
    send.join();
    EXPECT_EQ(got, message) << "size " << size;
    EXPECT_TRUE(pair.receiver.IsConnected()) << "size " << size;
  }
}

TEST(CabinetLink, SenderRefusesAMessageAboveTheLimitAndStaysConnected)
{
  Pair pair;
  ASSERT_TRUE(pair.Link());
  std::vector<uint8_t> big(kLinkMaxMessage + 1);
  EXPECT_FALSE(pair.sender.Send(big.data(), uint32_t(big.size())));
  EXPECT_TRUE(pair.sender.IsConnected());
}

TEST(CabinetLink, SendAndConnectFailWithoutAPeer)
{
  CLogCapture log;
  CLinkSender unresolved("no-such-host.invalid", 1970, ShortLimits());
  EXPECT_FALSE(unresolved.Connect());
  EXPECT_FALSE(unresolved.Send("x", 1));
  uint16_t closedPort;
  {
    CLinkReceiver gone("127.0.0.1", 0);
    closedPort = gone.GetPort();
  }
  CLinkSender refused("127.0.0.1", closedPort, ShortLimits());
  EXPECT_FALSE(refused.Connect());
  EXPECT_TRUE(log->errors.empty());
}

TEST(CabinetLink, ReceiverWithoutPeerReturnsEmptyAtOnce)
{
  CLinkReceiver receiver("127.0.0.1", 0, ShortLimits());
  EXPECT_FALSE(receiver.IsConnected());
  EXPECT_FALSE(receiver.WaitReadable(10));
  EXPECT_TRUE(receiver.Receive().empty());
}

TEST(CabinetLink, StartupCountIsSharedAndReleasedOnce)
{
  int before = NetStartupCount();
  {
    CLinkSender sender("127.0.0.1", 1, ShortLimits());
    EXPECT_EQ(NetStartupCount(), before + 1);
    CLogCapture log;
    CLinkReceiver failing("192.0.2.1", 0, ShortLimits());  // not an address of this machine
    EXPECT_FALSE(failing.IsListening());
    EXPECT_EQ(log->CountLogged("Net board: could not listen on port 0"), 1);
    EXPECT_EQ(NetStartupCount(), before + 2);
  }
  EXPECT_EQ(NetStartupCount(), before);
}

TEST(CabinetLink, ReceiverTakesTheNextPeerAfterLosingOne)
{
  CLinkReceiver receiver("127.0.0.1", 0, ShortLimits());
  for (int round = 0; round < 3; round++)
  {
    {
      CLinkSender sender("127.0.0.1", receiver.GetPort(), ShortLimits());
      ASSERT_TRUE(sender.Connect());
      ASSERT_TRUE(WaitFor([&] { return receiver.IsConnected(); }));
      uint8_t byte = uint8_t(round);
      ASSERT_TRUE(sender.Send(&byte, 1));
      ASSERT_TRUE(sender.Send(nullptr, 0));
      ASSERT_EQ(receiver.Receive(), std::vector<uint8_t>{ byte });
      EXPECT_FALSE(receiver.LastReceiveLost());
      EXPECT_TRUE(receiver.Receive().empty());
      EXPECT_FALSE(receiver.LastReceiveLost()) << "an empty message is a message";
      EXPECT_TRUE(receiver.IsConnected());
    }
    // The sender has gone: the receiver finds the connection closed.
    EXPECT_TRUE(receiver.Receive().empty());
    EXPECT_TRUE(receiver.LastReceiveLost());
    EXPECT_FALSE(receiver.IsConnected());
  }
}

// Peers waiting in the backlog are accepted the moment the present one is dropped, so
// whether the receiver is connected after a Receive says nothing about that Receive.
TEST(CabinetLink, ALostPeerIsToldApartFromAnEmptyMessageWhileOthersWait)
{
  CLinkReceiver receiver("127.0.0.1", 0, ShortLimits());
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (int i = 0; i < 20; i++)
    peers.push_back(std::make_unique<RawPeer>(receiver.GetPort()));
  for (auto& peer : peers)
  {
    SocketClose(peer->socket);
    peer->socket = kInvalidSocket;
  }
  for (int i = 0; i < 20; i++)
  {
    ASSERT_TRUE(WaitFor([&] { return receiver.IsConnected(); })) << i;
    EXPECT_TRUE(receiver.Receive().empty()) << i;
    EXPECT_TRUE(receiver.LastReceiveLost()) << i;
  }
}

TEST(CabinetLink, HostilePeersAreDroppedAndTheNextPeerIsServed)
{
  struct Case
  {
    const char* name;
    std::function<void(RawPeer&)> act;
    const char* logged;  // part of the error line, or null for a plain close
  };
  const std::vector<Case> cases = {
    { "negative length", [](RawPeer& p) { p.WriteLength(-1); }, "message length of -1 bytes" },
    { "oversized length", [](RawPeer& p) { p.WriteLength(int32_t(kLinkMaxMessage + 1)); }, "message length of 16777217" },
    { "huge length", [](RawPeer& p) { p.WriteLength(0x7FFFFFFF); }, "message length of 2147483647" },
    { "cut-off length", [](RawPeer& p) { p.Write({ 4, 0 }); }, "was cut off" },
    { "cut-off body", [](RawPeer& p) { p.WriteLength(100); p.Write(std::vector<uint8_t>(10, 0xAA)); }, "100 bytes from the previous cabinet was cut off" },
    { "garbage", [](RawPeer& p) { p.Write({ 0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3 }); }, "message length of" },
    { "silent", [](RawPeer&) {}, "sent nothing for 300 ms" },
    { "closes at once", [](RawPeer& p) { SocketClose(p.socket); p.socket = kInvalidSocket; }, nullptr },
  };
  // One capture for the whole test: the receiver's accept thread logs while it runs.
  CLogCapture log;
  CLinkReceiver receiver("127.0.0.1", 0, ShortLimits());
  for (const Case& c : cases)
  {
    log->Clear();
    {
      RawPeer bad(receiver.GetPort());
      ASSERT_NE(bad.socket, kInvalidSocket) << c.name;
      ASSERT_TRUE(WaitFor([&] { return receiver.IsConnected(); })) << c.name;
      c.act(bad);
      EXPECT_TRUE(receiver.Receive().empty()) << c.name;
      EXPECT_FALSE(receiver.IsConnected()) << c.name;
    }
    if (c.logged)
    {
      EXPECT_TRUE(log->Logged(c.logged)) << c.name;
    }

    CLinkSender good("127.0.0.1", receiver.GetPort(), ShortLimits());
    ASSERT_TRUE(good.Connect()) << c.name;
    ASSERT_TRUE(WaitFor([&] { return receiver.IsConnected(); })) << c.name;
    ASSERT_TRUE(good.Send("ok", 2)) << c.name;
    const std::vector<uint8_t>& got = receiver.Receive();
    EXPECT_EQ(std::string(got.begin(), got.end()), "ok") << c.name;
    receiver.DropPeer();
  }
}

TEST(CabinetLink, PeersWaitingInTheBacklogAreServedInTurn)
{
  CLinkReceiver receiver("127.0.0.1", 0, ShortLimits());
  std::vector<std::unique_ptr<CLinkSender>> senders;
  for (int i = 0; i < 3; i++)
  {
    senders.push_back(std::make_unique<CLinkSender>("127.0.0.1", receiver.GetPort(), ShortLimits()));
    ASSERT_TRUE(senders.back()->Connect());
    uint8_t id = uint8_t(i);
    ASSERT_TRUE(senders.back()->Send(&id, 1));
  }
  std::vector<uint8_t> seen;
  for (int i = 0; i < 3; i++)
  {
    ASSERT_TRUE(WaitFor([&] { return receiver.IsConnected(); }));
    const std::vector<uint8_t>& got = receiver.Receive();
    ASSERT_EQ(got.size(), 1u);
    seen.push_back(got[0]);
    receiver.DropPeer();
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<uint8_t>{ 0, 1, 2 }));
}

TEST(CabinetLink, SenderToAPeerThatStopsReadingFailsWithinTheStallLimit)
{
  // The listening socket's backlog takes the connection, but nobody ever reads.
  SocketHandle listening = SocketListen("127.0.0.1", 0);
  ASSERT_NE(listening, kInvalidSocket);
  CLinkSender sender("127.0.0.1", SocketLocalPort(listening), ShortLimits());
  ASSERT_TRUE(sender.Connect());
  CLogCapture log;
  std::vector<uint8_t> big(kLinkMaxMessage);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sender.Send(big.data(), uint32_t(big.size())));
  // Without the limit the send would never end; the bound leaves a busy machine room.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_FALSE(sender.IsConnected());
  SocketClose(listening);
}

TEST(CabinetLink, ListenAddressFollowsTheNextCabinet)
{
  struct Case { const char* in; const char* out; const char* listen; };
  const Case cases[] = {
    { "", "127.0.0.1", "127.0.0.1" },
    { "", "127.0.0.2", "127.0.0.1" },
    { "", "localhost", "127.0.0.1" },
    { "", "::1", "::1" },
    { "", "192.168.1.20", "" },
    { "", "cabinet2.example", "" },
    { "0.0.0.0", "127.0.0.1", "0.0.0.0" },
    { "::", "10.0.0.2", "::" },
    { "127.0.0.5", "192.168.1.20", "127.0.0.5" },
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinkListenAddress(c.in, c.out), c.listen) << c.in << " / " << c.out;
  EXPECT_TRUE(IsLoopbackAddress("127.255.0.1"));
  EXPECT_FALSE(IsLoopbackAddress("128.0.0.1"));
  EXPECT_FALSE(IsLoopbackAddress("::2"));
  EXPECT_FALSE(IsLoopbackAddress(""));
}

TEST(CabinetLink, WorksOverIPv6Loopback)
{
  CLinkReceiver receiver("::1", 0, ShortLimits());
  if (!receiver.IsListening())
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  CLinkSender sender("::1", receiver.GetPort(), ShortLimits());
  ASSERT_TRUE(sender.Connect());
  ASSERT_TRUE(WaitFor([&] { return receiver.IsConnected(); }));
  ASSERT_TRUE(sender.Send("six", 3));
  const std::vector<uint8_t>& got = receiver.Receive();
  EXPECT_EQ(std::string(got.begin(), got.end()), "six");
}

TEST(CabinetLink, HashIsFNV1a)
{
  EXPECT_EQ(LinkHashFNV1a(nullptr, 0), 0x811C9DC5u);
  EXPECT_EQ(LinkHashFNV1a(reinterpret_cast<const uint8_t*>("a"), 1), 0xE40C292Cu);
  EXPECT_EQ(LinkHashFNV1a(reinterpret_cast<const uint8_t*>("foobar"), 6), 0xBF9CF968u);
}

// A peer that has begun a message and sends the rest one byte every 200 ms: dropping it, or
// ending the receiver, does not wait for the message's completion limit (two minutes here,
// so that waiting for it stands out from a busy machine's delays). Both take about a slice
// of the link thread; the bound leaves room for a busy machine.
TEST(CabinetLink, DropAndEndDoNotWaitForATricklingMessage)
{
  const auto bound = std::chrono::seconds(20);
  LinkLimits limits;
  limits.completeMs = 120000;
  for (bool drop : { true, false })
  {
    SCOPED_TRACE(drop ? "DropPeer" : "destructor");
    auto receiver = std::make_unique<CLinkReceiver>("127.0.0.1", 0, limits);
    RawPeer peer(receiver->GetPort());
    ASSERT_NE(peer.socket, kInvalidSocket);
    ASSERT_TRUE(WaitFor([&] { return receiver->IsConnected(); }));
    ASSERT_TRUE(peer.WriteLength(100));
    std::atomic<bool> stop{ false };
    std::thread trickle([&] {
      for (int i = 0; i < 50 && !stop; i++)
      {
        if (!peer.Write({ uint8_t(i) }))
          return;
        for (int slept = 0; slept < 200 && !stop; slept += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    // The link thread reads within a slice of 16 ms; this gives it ample time to be inside
    // the message.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(receiver->WaitReadable(0)) << "the message is not complete";
    const auto start = std::chrono::steady_clock::now();
    if (drop)
    {
      receiver->DropPeer();
      EXPECT_FALSE(receiver->IsConnected());
    }
    else
      receiver.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    stop = true;
    trickle.join();
    if (drop)
    {
      // The receiver serves the next peer.
      CLinkSender good("127.0.0.1", receiver->GetPort(), ShortLimits());
      ASSERT_TRUE(good.Connect());
      ASSERT_TRUE(WaitFor([&] { return receiver->IsConnected(); }));
      ASSERT_TRUE(good.Send("ok", 2));
      const std::vector<uint8_t>& got = receiver->Receive();
      EXPECT_EQ(std::string(got.begin(), got.end()), "ok");
    }
  }
}
