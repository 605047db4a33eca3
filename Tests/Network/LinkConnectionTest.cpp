// Both directions of a cabinet's place in the ring: leaving while the next cabinet does not
// answer.

#include "Network/LinkConnection.h"
#include "Network/NetBoard.h"
#include "Network/SimNetBoard.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>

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

// A next cabinet that is switched off never answers the connection request: the link's own
// time limit (3 s) must not hold a quit, a game change or the settings window.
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
    LinkLimits limits;  // the link's own, with its whole connect time limit
    std::unique_ptr<ILinked> linked = c.start(off.port, limits);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the attempt is under way
    const auto start = std::chrono::steady_clock::now();
    linked.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    // Promptly is within a few of the link's 16 ms slices; the bound leaves a busy machine
    // room, and is still far below what is left of the attempt.
    EXPECT_LT(took, std::chrono::milliseconds(500))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}
