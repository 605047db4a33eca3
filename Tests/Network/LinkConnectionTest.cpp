// Both directions of a cabinet's place in the ring: leaving while the next cabinet does not
// answer, and a next cabinet that quits and starts again.

#include "Network/LinkConnection.h"
#include "Network/NetBoard.h"
#include "Network/SimNetBoard.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
  // Whatever connects to the next cabinet, kept alive until the test lets it go.
  struct ILinked
  {
    virtual ~ILinked() = default;
  };

  struct Link : ILinked
  {
    Link(uint16_t portOut, LinkLimits limits)
      : link("127.0.0.1", portOut, "127.0.0.1", FreeLoopbackPort(), limits)
    {
      link.StartConnecting();
    }
    CLinkConnection link;
  };

  template <typename TBoard>
  struct Board : ILinked
  {
    Board(uint16_t portOut, LinkLimits limits)
      : config(LinkSettings(FreeLoopbackPort(), portOut)), netRAM(0x10000), netBuffer(0x20000), board(config, limits)
    {
      Game game;
      game.name = "scud";
      game.netboard = true;
      board.SetGame(game);
      board.Init(netRAM.data(), netBuffer.data());
      board.WriteIORegister(0xC0, 1);
      board.RunFrame();  // the simulated board starts connecting in its first frame
    }
    Util::Config::Node config;
    std::vector<uint8_t> netRAM, netBuffer;
    TBoard board;
  };

  struct LeavingCase
  {
    const char* name;
    std::function<std::unique_ptr<ILinked>(uint16_t portOut, LinkLimits limits)> start;
  };
}

// A next cabinet that is switched off never answers the connection request: the link's time
// limit for an attempt must not hold a quit, a game change or the settings window. The limit
// here is long, so that a leave that waited for it stands out from a busy machine's delays.
TEST(LinkConnection, LeavingNeverWaitsForAConnectionAttempt)
{
  const LeavingCase cases[] = {
    { "link", [](uint16_t port, LinkLimits limits) { return std::unique_ptr<ILinked>(new Link(port, limits)); } },
    { "emulated board",
      [](uint16_t port, LinkLimits limits) { return std::unique_ptr<ILinked>(new Board<CNetBoard>(port, limits)); } },
    { "simulated board",
      [](uint16_t port, LinkLimits limits) { return std::unique_ptr<ILinked>(new Board<CSimNetBoard>(port, limits)); } },
  };
  for (const LeavingCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    DeafListener off;
    ASSERT_TRUE(off.full) << "a connect to a full accept queue hangs";
    LinkLimits limits;
    limits.connectMs = 120000;
    std::unique_ptr<ILinked> linked = c.start(off.port, limits);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the attempt is under way
    const auto start = std::chrono::steady_clock::now();
    linked.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Promptly is within a few of the link's 16 ms slices; the bound leaves a busy machine
    // room, and is still far below what is left of the attempt.
    EXPECT_LT(took, std::chrono::seconds(20))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

// The next cabinet's program quits and starts again. Its old connection is gone though the
// socket still reads as connected: the link must connect anew, and the first block it sends
// after the restart must arrive.
TEST(LinkConnection, ARestartedNextCabinetGetsTheFirstBlockAfterTheRestart)
{
  const LinkLimits limits = ShortLimits();
  const std::vector<uint16_t> ports = DistinctLoopbackPorts(2);  // this cabinet's, the next one's
  CLinkConnection link("127.0.0.1", ports[1], "127.0.0.1", ports[0], limits);
  link.StartConnecting();
  for (uint8_t run = 0; run < 3; run++)
  {
    SCOPED_TRACE(int(run));
    // The next cabinet, which in a ring of two is the previous one too.
    auto hear = std::make_unique<CLinkReceiver>("127.0.0.1", ports[1], limits);
    ASSERT_TRUE(hear->IsListening());
    auto talk = std::make_unique<CLinkSender>("127.0.0.1", ports[0], limits);
    ASSERT_TRUE(WaitFor([&] { return talk->Connect(); }));
    // As the board does every frame while the link is down.
    ASSERT_TRUE(WaitFor([&] {
      if (!link.IsConnected())
        link.StartConnecting();
      return link.IsConnected();
    }));

    const uint8_t block[3] = { 0xB0, run, 0x0B };
    ASSERT_EQ(link.Send(block, sizeof(block), limits.frameWaitMs), LinkSend::Queued);
    ASSERT_TRUE(WaitFor([&] { return hear->IsConnected(); })) << "the link connects to the cabinet anew";
    ASSERT_EQ(hear->Poll(kEventWaitMs), LinkPoll::Message) << "the first block after the restart arrives";
    EXPECT_EQ(hear->Message(), std::vector<uint8_t>(block, block + sizeof(block)));
    ASSERT_TRUE(talk->Send(block, sizeof(block)));
    ASSERT_EQ(link.Poll(kEventWaitMs), LinkPoll::Message);

    // The program quits: both its connections close.
    talk.reset();
    hear.reset();
    EXPECT_TRUE(WaitFor([&] { return link.Poll(0) == LinkPoll::Lost; })) << "the link sees the cabinet go";
  }
}

// A host name is looked up on a thread of its own: the attempt takes its answer, and a stop
// ends the attempt whether or not the answer has come.
TEST(LinkConnection, AHostNameIsLookedUpAsideAndAStopEndsTheAttempt)
{
  CLinkReceiver receiver("127.0.0.1", 0, ShortLimits());
  ASSERT_TRUE(receiver.IsListening());
  CLinkSender named("localhost", receiver.GetPort(), ShortLimits());
  EXPECT_TRUE(WaitFor([&] { return named.Connect(); })) << "localhost resolves and connects";

  // With a long connect limit, so that an attempt that waited it out stands out from a busy
  // machine's delays.
  const std::atomic<bool> stop{ true };
  LinkLimits patient = ShortLimits();
  patient.connectMs = 120000;
  CLinkSender stopped("localhost", receiver.GetPort(), patient);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(stopped.Connect(&stop));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
