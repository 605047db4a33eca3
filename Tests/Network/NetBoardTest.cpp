// The emulated net board: its registers and memory map as the PowerPC and the 68000 see
// them, and a 68000 net program of our own that sends and receives blocks over a link to
// its own board.

#include "Network/NetBoard.h"
#include "Network/LinkConnection.h"
#include "../Support/LogCapture.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
  struct EmulatedBoard
  {
    EmulatedBoard(const std::string& set, Util::Config::Node settings, LinkLimits limits = ShortLimits())
      : config(std::move(settings)), netRAM(0x10000), netBuffer(0x20000), board(config, limits)
    {
      Game game;
      game.name = set;
      game.netboard = true;
      board.SetGame(game);
    }
    int Init() { return board.Init(netRAM.data(), netBuffer.data()); }
    uint16_t RAM16(uint32_t offset) const { return uint16_t(netRAM[offset] | netRAM[offset + 1] << 8); }
    // A program as the 68000 sees it (big-endian words) into net RAM's host-order words.
    void LoadProgram(const std::vector<uint8_t>& program)
    {
      for (size_t i = 0; i + 1 < program.size() && i + 1 < netRAM.size(); i += 2)
      {
        netRAM[i] = program[i + 1];
        netRAM[i + 1] = program[i];
      }
    }

    Util::Config::Node config;
    std::vector<uint8_t> netRAM, netBuffer;
    CNetBoard board;
  };

  // A few 68000 instructions as the 68000 sees them (big-endian), placed by address.
  struct Program68k
  {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x400, 0);
    uint32_t at = 0;
    void Word(uint16_t w)
    {
      bytes[at++] = uint8_t(w >> 8);
      bytes[at++] = uint8_t(w);
    }
    void Long(uint32_t l)
    {
      Word(uint16_t(l >> 16));
      Word(uint16_t(l));
    }
    // move.b #value, (address).L
    void MoveByte(uint8_t value, uint32_t address)
    {
      Word(0x13FC);
      Word(value);
      Long(address);
    }
    // Reset vectors: the stack at 0x8000 and the program at 0x100.
    Program68k()
    {
      Long(0x8000);
      Long(0x100);
      at = 0x100;
    }
  };

  constexpr uint32_t kIO = 0x0C0000;

  std::vector<uint8_t> NetProgram()
  {
    std::ifstream in(KESTREL_NET_PROGRAM, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
  }
}

TEST(NetBoard, RunningFollowsRegisterC0AndResetsOnlyWhenStarting)
{
  EmulatedBoard b("scud", LinkSettings(FreeLoopbackPort(), FreeLoopbackPort()));
  ASSERT_EQ(b.Init(), 0);
  EXPECT_TRUE(b.board.IsAttached());
  EXPECT_FALSE(b.board.IsRunning());
  // Offsets set through the 68000's bus: the first byte is the low half.
  b.board.Write8(0xC0045, 0x34);
  b.board.Write8(0xC0045, 0x12);
  EXPECT_EQ(b.board.GetSendOffset(), 0x1234);
  b.board.WriteIORegister(0xC0, 0x1234);
  EXPECT_TRUE(b.board.IsRunning());
  EXPECT_EQ(b.board.GetSendOffset(), 0) << "starting resets";
  b.board.Write8(0xC0041, 0x78);
  b.board.WriteIORegister(0xC0, 0x1234);
  EXPECT_EQ(b.board.GetReceiveOffset(), 0x7800) << "no reset while running";
  EXPECT_EQ(b.board.ReadIORegister(0xC0), 0x1234);
  b.board.WriteIORegister(0xC0, 0);
  EXPECT_FALSE(b.board.IsRunning());
  EXPECT_EQ(b.board.GetReceiveOffset(), 0);
  EXPECT_EQ(b.board.ReadIORegister(0xC0), 0) << "reads 0 when stopped";
}

TEST(NetBoard, UnattachedBoardNeverRunsAndListensNowhere)
{
  EmulatedBoard b("scud", LinkSettings(1970, 1970));
  b.config.StoreAt<std::string>("Network", "false");
  ASSERT_EQ(b.Init(), 0);
  EXPECT_EQ(b.board.GetLink(), nullptr);
  b.board.WriteIORegister(0xC0, 1);
  EXPECT_FALSE(b.board.IsRunning());
  EXPECT_EQ(b.board.ReadIORegister(0xC0), 0);
}

TEST(NetBoard, MemoryMapByteOrderAndWrapping)
{
  EmulatedBoard b("spikeofe", LinkSettings(1970, 1970));
  ASSERT_EQ(b.Init(), 0);
  b.board.Write16(0x000010, 0xABCD);
  EXPECT_EQ(b.RAM16(0x10), 0xABCD);
  EXPECT_EQ(b.board.Read8(0x000010), 0xAB);
  EXPECT_EQ(b.board.Read8(0x000011), 0xCD);
  EXPECT_EQ(b.board.Read8(0x300010), 0xAB) << "bits 20-23 are not decoded";
  // A long at the end of net RAM wraps to its start.
  b.board.Write32(0x00FFFE, 0x11223344);
  EXPECT_EQ(b.RAM16(0xFFFE), 0x1122);
  EXPECT_EQ(b.RAM16(0x0000), 0x3344);
  EXPECT_EQ(b.board.Read32(0x00FFFE), 0x11223344u);
  b.board.Write32(0x08FFFE, 0x55667788);
  EXPECT_EQ(b.netBuffer[0xFFFE], 0x66);
  EXPECT_EQ(b.netBuffer[0x0000], 0x88);
  EXPECT_EQ(b.netBuffer[0x10000], 0) << "comm RAM never reaches the I/O area";
  // Control area words stay inside its 256 bytes.
  b.board.Write16(0x0400FF, 0xBEEF);
  EXPECT_EQ(b.board.Read16(0x0400FF), 0xBEEF);
  // I/O byte 0x11 of "spikeofe" reads 5.
  EXPECT_EQ(b.board.Read8(0x0C0011), 5);
  // Areas outside the map read 0 and ignore writes, longs of the small areas included.
  b.board.Write8(0x020000, 1);
  EXPECT_EQ(b.board.Read8(0x020000), 0);
  EXPECT_EQ(b.board.Read32(0x0C0000), 0u);
  // The PowerPC's comm RAM accesses: host order, inside comm RAM.
  b.board.WriteCommRAM32(0xFFFE, 0xCAFEF00D);
  EXPECT_EQ(b.board.ReadCommRAM32(0xFFFE), 0xCAFEF00Du);
  EXPECT_EQ(b.netBuffer[0x10000], 0);
}

TEST(NetBoard, OwnNetProgramExchangesBlocksWithItself)
{
  std::vector<uint8_t> program = NetProgram();
  ASSERT_FALSE(program.empty()) << "the 68000 cross assembler builds the test program";
  uint16_t port = FreeLoopbackPort();
  // Four round trips share a frame's wait: a long one, so that a busy machine delays none
  // (it ends as soon as the blocks are there).
  LinkLimits limits = ShortLimits();
  limits.frameWaitMs = kEventWaitMs;
  EmulatedBoard b("scud", LinkSettings(port, port), limits);
  ASSERT_EQ(b.Init(), 0);
  b.LoadProgram(program);
  b.netRAM[0x1008] = 0xC1;
  ASSERT_NE(b.board.GetLink(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return b.board.IsLinkConnected(); })) << "a board linked to itself connects";
  b.board.WriteIORegister(0xC0, 1);
  ASSERT_TRUE(b.board.IsRunning());
  for (int frame = 0; frame < 10; frame++)
    b.board.RunFrame();
  EXPECT_EQ(b.RAM16(0x1000), 40) << "four blocks a frame";
  EXPECT_EQ(b.RAM16(0x1002), 40) << "every block came back";
  EXPECT_EQ(b.RAM16(0x1004), 0);
  EXPECT_EQ(b.RAM16(0x1006), 40);
  EXPECT_EQ(b.RAM16(0x100A), 0xC1) << "its own ID";
}

TEST(NetBoard, BlocksFromAHostilePeerStayInsideCommRAM)
{
  std::vector<uint8_t> program = NetProgram();
  ASSERT_FALSE(program.empty());
  CLogCapture log;  // before the board, whose threads may log while it lives
  uint16_t in = FreeLoopbackPort();
  CLinkReceiver next("127.0.0.1", 0, ShortLimits());
  // Four large blocks share the frame's wait, a long one for a busy machine.
  LinkLimits limits = ShortLimits();
  limits.frameWaitMs = kEventWaitMs;
  EmulatedBoard b("scud", LinkSettings(in, next.GetPort()), limits);
  ASSERT_EQ(b.Init(), 0);
  b.LoadProgram(program);
  CLinkSender previous("127.0.0.1", in, ShortLimits());
  ASSERT_TRUE(WaitFor([&] { return previous.Connect(); }));
  ASSERT_TRUE(WaitFor([&] { return b.board.IsLinkConnected(); }));
  b.board.WriteIORegister(0xC0, 1);

  // A block far bigger than comm RAM: what fits from the receive offset is kept.
  std::vector<uint8_t> big(0x30000, 0x5A);
  std::thread peer([&] {
    for (int i = 0; i < 4; i++)
      previous.Send(big.data(), uint32_t(big.size()));
  });
  b.board.RunFrame();
  peer.join();
  EXPECT_TRUE(log->Logged("does not fit at comm RAM offset 0200"));
  EXPECT_EQ(b.netBuffer[0xFFFF], 0x5A);
  EXPECT_EQ(b.netBuffer[0x10000], 0) << "the I/O area is untouched";
  EXPECT_EQ(b.RAM16(0x1004), 4) << "the program saw four wrong blocks";
  EXPECT_TRUE(b.board.IsRunning());
}

TEST(NetBoard, AnEmptyFirstBlockLeavesCommRAMAsItWas)
{
  CLogCapture log;
  uint16_t in = FreeLoopbackPort();
  CLinkReceiver next("127.0.0.1", 0, ShortLimits());
  EmulatedBoard b("scud", LinkSettings(in, next.GetPort()));
  ASSERT_EQ(b.Init(), 0);
  CLinkSender previous("127.0.0.1", in, ShortLimits());
  ASSERT_TRUE(WaitFor([&] { return previous.Connect(); }));
  ASSERT_TRUE(WaitFor([&] { return b.board.IsLinkConnected(); }));
  b.board.WriteIORegister(0xC0, 1);
  // The stream on the wire: a length of 0, then a length of 1 and its byte (9 bytes).
  const uint8_t byte = 0xE7;
  ASSERT_TRUE(previous.Send(nullptr, 0));
  ASSERT_TRUE(previous.Send(&byte, 1));
  b.netBuffer[0x0200] = 0x11;
  b.netBuffer[0x0201] = 0x22;
  // The receive offset (low half first), then two receives through the 68000's bus.
  b.board.Write8(0x0C0041, 0x00);
  b.board.Write8(0x0C0041, 0x02);
  ASSERT_EQ(b.board.GetReceiveOffset(), 0x0200);
  b.board.Write8(0x0C0015, 0x80);
  EXPECT_EQ(b.netBuffer[0x0200], 0x11) << "the empty block changes nothing";
  EXPECT_EQ(b.netBuffer[0x0201], 0x22);
  b.board.Write8(0x0C0015, 0x80);
  EXPECT_EQ(b.netBuffer[0x0200], byte);
  EXPECT_EQ(b.netBuffer[0x0201], 0x22);
  EXPECT_TRUE(log->errors.empty());
}

namespace
{
  // Two receives, at comm RAM 0x1000 and 0x2000, once after the start; then the 68000
  // stops with every interrupt masked.
  std::vector<uint8_t> TwoReceivesProgram()
  {
    Program68k p;
    for (uint8_t high : { uint8_t(0x10), uint8_t(0x20) })
    {
      p.MoveByte(0x00, kIO + 0x41);
      p.MoveByte(high, kIO + 0x41);
      p.MoveByte(0x80, kIO + 0x15);
    }
    p.Word(0x4E72);  // stop #0x2700
    p.Word(0x2700);
    p.Word(0x60FA);  // bra.s back to the stop
    return p.bytes;
  }

  // On every level-5 interrupt (four a frame): one block of that size from comm RAM 0 to the
  // next cabinet, with receive also a receive at comm RAM 0x8000, and a count of the
  // interrupts in net RAM 0x1000.
  std::vector<uint8_t> SenderProgram(uint16_t size, bool receive = false)
  {
    Program68k p;
    p.Word(0x46FC);  // move #0x2000, sr
    p.Word(0x2000);
    p.Word(0x4E72);  // stop #0x2000
    p.Word(0x2000);
    p.Word(0x60FA);  // bra.s back to the stop
    p.at = 0x74;     // level-5 autovector
    p.Long(0x200);
    p.at = 0x200;
    p.MoveByte(0x00, kIO + 0x45);
    p.MoveByte(0x00, kIO + 0x45);
    p.MoveByte(uint8_t(size), kIO + 0x47);
    p.MoveByte(uint8_t(size >> 8), kIO + 0x47);
    p.MoveByte(0x80, kIO + 0x1B);
    if (receive)
    {
      p.MoveByte(0x00, kIO + 0x41);
      p.MoveByte(0x80, kIO + 0x41);
      p.MoveByte(0x80, kIO + 0x15);
    }
    p.Word(0x5279);  // addq.w #1, (0x1000).L
    p.Long(0x1000);
    p.Word(0x4E73);  // rte
    return p.bytes;
  }
}

// The blocks of two receives made in one frame come after the frame's wait: each lands
// at its own receive's offset, in order, at the start of a later frame.
TEST(NetBoard, LateBlocksLandAtTheirOwnReceivesOffsets)
{
  CLogCapture log;
  LinkLimits limits = ShortLimits();
  limits.frameWaitMs = 4;
  uint16_t in = FreeLoopbackPort();
  CLinkReceiver next("127.0.0.1", 0, ShortLimits());
  EmulatedBoard b("scud", LinkSettings(in, next.GetPort()), limits);
  ASSERT_EQ(b.Init(), 0);
  b.LoadProgram(TwoReceivesProgram());
  CLinkSender previous("127.0.0.1", in, ShortLimits());
  ASSERT_TRUE(WaitFor([&] { return previous.Connect(); }));
  ASSERT_TRUE(WaitFor([&] { return b.board.IsLinkConnected(); }));
  b.board.WriteIORegister(0xC0, 1);
  b.board.RunFrame();  // both receives wait: the previous cabinet has sent nothing yet
  EXPECT_EQ(b.netBuffer[0x1000], 0);
  EXPECT_EQ(b.netBuffer[0x2000], 0);

  const std::vector<uint8_t> aa(16, 0xAA), bb(16, 0xBB);
  ASSERT_TRUE(previous.Send(aa.data(), uint32_t(aa.size())));
  ASSERT_TRUE(previous.Send(bb.data(), uint32_t(bb.size())));
  EXPECT_TRUE(WaitFor([&] {
    b.board.RunFrame();
    return b.netBuffer[0x1000] != 0 && b.netBuffer[0x2000] != 0;
  })) << "both blocks arrive";
  EXPECT_EQ(b.netBuffer[0x1000], 0xAA);
  EXPECT_EQ(b.netBuffer[0x100F], 0xAA);
  EXPECT_EQ(b.netBuffer[0x2000], 0xBB);
  EXPECT_EQ(b.netBuffer[0x200F], 0xBB);
  EXPECT_EQ(b.netBuffer[0x2010], 0);
  EXPECT_TRUE(log->errors.empty());
}

// The next cabinet is paused: it keeps its connection but reads nothing, and sends nothing
// either. No frame of this board waits for it longer than a frame's wait (the bound below
// is generous for a busy machine, yet far below the stall limit); after the stall limit the
// link ends with its message, and the board runs on.
TEST(NetBoard, APausedNextCabinetNeverHoldsTheFrame)
{
  for (uint16_t size : { uint16_t(0x4000), uint16_t(0xFFFF) })
  {
    SCOPED_TRACE(size);
    CLogCapture log;
    LinkLimits limits = ShortLimits();
    limits.frameWaitMs = 4;
    limits.sendStallMs = 5000;
    limits.beginMs = 60000;  // this board's own receives wait too, but are not the point
    const auto bound = std::chrono::milliseconds(limits.sendStallMs / 2);

    SocketHandle paused = SocketListen("127.0.0.1", 0);  // its connections wait unread
    ASSERT_NE(paused, kInvalidSocket);
    uint16_t in = FreeLoopbackPort();
    EmulatedBoard b("scud", LinkSettings(in, SocketLocalPort(paused)), limits);
    ASSERT_EQ(b.Init(), 0);
    b.LoadProgram(SenderProgram(size));
    CLinkSender previous("127.0.0.1", in, ShortLimits());  // connected, and silent
    ASSERT_TRUE(WaitFor([&] { return previous.Connect(); }));
    ASSERT_TRUE(WaitFor([&] { return b.board.IsLinkConnected(); }));
    b.board.WriteIORegister(0xC0, 1);

    const auto start = std::chrono::steady_clock::now();
    auto longest = std::chrono::steady_clock::duration::zero();
    auto lostAfter = std::chrono::steady_clock::duration::zero();
    int framesAfterLoss = 0;
    uint16_t countAtLoss = 0;
    while (framesAfterLoss < 20 && std::chrono::steady_clock::now() - start < kEventWait)
    {
      const auto frameStart = std::chrono::steady_clock::now();
      b.board.RunFrame();
      longest = std::max(longest, std::chrono::steady_clock::now() - frameStart);
      if (framesAfterLoss > 0 || log->Logged("Net board: lost the connection to the next cabinet."))
      {
        if (framesAfterLoss++ == 0)
        {
          lostAfter = std::chrono::steady_clock::now() - start;
          countAtLoss = b.RAM16(0x1000);
        }
      }
    }
    ASSERT_GT(framesAfterLoss, 0) << "the link ends";
    EXPECT_TRUE(log->Logged("the next cabinet takes no blocks")) << "its buffers and the queue filled";
    EXPECT_LT(longest, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    EXPECT_GE(lostAfter, std::chrono::milliseconds(limits.sendStallMs)) << "not before the stall limit";
    EXPECT_TRUE(b.board.IsRunning());
    EXPECT_GT(b.RAM16(0x1000), countAtLoss) << "the board's program runs on";
    SocketClose(paused);
  }
}

namespace
{
  struct PausedCase
  {
    const char* name;
    bool previousPaused;  // sends nothing: every receive of a frame would wait
    bool nextPaused;      // reads nothing: once its buffers and the queue are full, every send would
  };
}

// Four sends and four receives a frame, with a neighbour that keeps its connections but does
// nothing. All of them share the frame's one wait: once it is spent, the frame runs on. The
// wait is long here so that a frame that waits more than once (at least four times as long)
// stands out from a busy machine's delays, which the bound leaves twice the wait.
TEST(NetBoard, AllOfAFramesReceivesAndSendsShareOneFrameWait)
{
  const PausedCase cases[] = {
    { "previous paused", true, false },
    { "next paused", false, true },
    { "both paused", true, true },
  };
  for (const PausedCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    CLogCapture log;
    LinkLimits limits = ShortLimits();
    limits.frameWaitMs = 250;
    limits.sendStallMs = 60000;
    limits.beginMs = 60000;
    const auto bound = std::chrono::milliseconds(3 * limits.frameWaitMs);
    // Small blocks to a next cabinet that reads: they never fill its buffers. Large ones to
    // a paused one: its buffers and the link's queue fill within a few dozen frames.
    const uint16_t size = c.nextPaused ? 0xFFFF : 16;

    // A paused next cabinet: its connection waits unaccepted, unread. A running one reads.
    SocketHandle paused = SocketListen("127.0.0.1", 0);
    ASSERT_NE(paused, kInvalidSocket);
    CLinkReceiver running("127.0.0.1", 0, ShortLimits());
    const uint16_t out = c.nextPaused ? SocketLocalPort(paused) : running.GetPort();
    const uint16_t in = FreeLoopbackPort();
    EmulatedBoard b("scud", LinkSettings(in, out), limits);
    ASSERT_EQ(b.Init(), 0);
    b.LoadProgram(SenderProgram(size, true));
    LinkLimits patient = ShortLimits();
    patient.sendStallMs = 60000;
    CLinkSender previous("127.0.0.1", in, patient);
    ASSERT_TRUE(WaitFor([&] { return previous.Connect(); }));
    ASSERT_TRUE(WaitFor([&] { return b.board.IsLinkConnected(); }));
    // A running previous cabinet has sent the blocks of every frame below already.
    if (!c.previousPaused)
    {
      const std::vector<uint8_t> block(16, 0x5A);
      for (int i = 0; i < 4 * 200; i++)
        ASSERT_TRUE(previous.Send(block.data(), uint32_t(block.size())));
    }
    b.board.WriteIORegister(0xC0, 1);

    const auto start = std::chrono::steady_clock::now();
    auto longest = std::chrono::steady_clock::duration::zero();
    int frames = 0, framesFull = 0;
    // A paused next cabinet holds the sends only once everything before it is full.
    while (frames < 150 && (c.nextPaused ? framesFull : frames) < 6 &&
           std::chrono::steady_clock::now() - start < kEventWait)
    {
      const auto frameStart = std::chrono::steady_clock::now();
      b.board.RunFrame();
      longest = std::max(longest, std::chrono::steady_clock::now() - frameStart);
      frames++;
      if (log->Logged("the next cabinet takes no blocks"))
        framesFull++;
    }
    if (c.nextPaused)
    {
      EXPECT_GE(framesFull, 6) << "the sends found no room";
    }
    EXPECT_LT(longest, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    EXPECT_EQ(b.RAM16(0x1000), 4 * frames) << "four sends and receives a frame";
    EXPECT_TRUE(b.board.IsLinkConnected());
    SocketClose(paused);
  }
}
