// The simulated net board: lone cabinets, rings of two and three boards in one process
// over loopback, save blocks, and a ring member of the test's own that misbehaves.

#include "Core/BlockFile.h"
#include "Network/SimNetBoard.h"
#include "../Support/LogCapture.h"
#include "../Support/TempDir.h"
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
  constexpr uint32_t kBank = 0x10000;
  // The silence limit the ReadyPair boards get as beginMs: the stopped-cabinet test expects this
  // number in the drop message and requires every frame to stay under half of it.
  constexpr int kSilenceMs = 3000;

  // Wraps one CSimNetBoard with its own settings tree and two memory areas: netRAM, 0x10000 bytes
  // of game RAM where the link words are set, and netBuffer, 0x20000 bytes. Init hands both to the
  // board.
  struct Board
  {
    // Members are built in declaration order, so config must stay declared before board, which is
    // built from it.
    Board(const std::string& set, Util::Config::Node settings, LinkLimits limits = ShortLimits())
      : config(std::move(settings)), netRAM(0x10000), netBuffer(0x20000), board(config, limits)
    {
      // The set name decides whether Init accepts the game (RegistersAndUnknownGames: "vf3" gives
      // 1). netboard marks the game as having a net board.
      Game game;
      game.name = set;
      game.netboard = true;
      board.SetGame(game);
    }
    int Init() { return board.Init(netRAM.data(), netBuffer.data()); }
    // Stores the two bytes in host order straight into game RAM, without going through the board.
    void SetRAM(uint32_t offset, uint16_t value) { memcpy(&netRAM[offset], &value, 2); }
    // Reads through the board's comm RAM view rather than netBuffer. At offset 6 the lone-cabinet
    // test finds the relay counter with its bytes swapped.
    uint16_t Visible16(uint32_t offset) { return board.ReadCommRAM16(offset); }
    // Writing 1 to register 0xC0 starts the board; writing 0 stops it again.
    void Start() { board.WriteIORegister(0xC0, 1); }

    // The link words a game sets up: its link ID, the end of its area and its segment size.
    void SetUpFamily1(uint16_t linkId, uint16_t segment)
    {
      // Family 1 words at 0x400, 0x402 and 0x404. The end of the area is fixed at 0x4000 for every
      // board.
      SetRAM(0x400, linkId);
      SetRAM(0x402, 0x4000);
      SetRAM(0x404, segment);
    }
    void SetUpFamily2(uint16_t linkId, uint16_t segment)
    {
      // Family 2 keeps its words at 0x200 and 0x204, with 0x1234 written at 0x206.
      SetRAM(0x200, linkId);
      SetRAM(0x204, segment);
      SetRAM(0x206, 0x1234);
    }
    // Frames as a game would run them until the board is ready (or failed).
    bool RunUntilReady(int family)
    {
      // The time limit is what ends a ring that never links; the loop then returns false.
      const auto end = std::chrono::steady_clock::now() + kEventWait;
      while (std::chrono::steady_clock::now() < end)
      {
        // A family 1 board stays in StateInit until the game writes 0xF000 to register 0x88. The
        // write is repeated on each such frame, as a game polling the status would do.
        if (family == 1 && board.GetState() == CSimNetBoard::StateInit)
          board.WriteIORegister(0x88, 0xF000);
        board.RunFrame();
        int state = board.GetState();
        if (state == CSimNetBoard::StateReady)
          return true;
        if (state == CSimNetBoard::StateError)
          return false;
        // Other boards of the ring run in their own threads. The short sleep stops this loop from
        // spinning while it waits for them.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return false;
    }
    // Frames until the relay completes a round (a slow cabinet may take more than one
    // frame) or the board fails.
    bool RunRound()
    {
      // The counter steps once per completed relay round, so any change means a round has
      // finished.
      const unsigned counter = board.GetCounter();
      const auto end = std::chrono::steady_clock::now() + kEventWait;
      while (std::chrono::steady_clock::now() < end)
      {
        board.RunFrame();
        if (board.GetCounter() != counter)
          return true;
        // Leaving StateReady (for example a lost peer) ends the wait at once instead of running to
        // the limit.
        if (board.GetState() != CSimNetBoard::StateReady)
          return false;
      }
      return false;
    }
    void WriteOwnSegment(uint8_t fill, uint16_t segment)
    {
      // The segment is written through WriteCommRAM16 at 0x100, which is slot 0, the cabinet's
      // own. Both bytes get the fill, so byte reads see it whatever the byte order.
      for (uint32_t i = 0; i < segment; i += 2)
        board.WriteCommRAM16(0x100 + i, uint16_t(fill << 8 | fill));
    }

    Util::Config::Node config;
    std::vector<uint8_t> netRAM, netBuffer;
    CSimNetBoard board;
  };

  // Slot k starts at 0x100 + k * segment. For example, slot 1, byte 0x3F of a 0x40 segment is comm
  // offset 0x17F.
  uint8_t SlotByte(Board& b, unsigned slot, uint16_t segment, unsigned at = 0)
  {
    return b.board.ReadCommRAM8(0x100 + slot * segment + at);
  }
}

TEST(SimNetBoard, LoneFamily1CabinetBecomesReadyAndMirrorsItsSegment)
{
  CLogCapture log;
  // The same in and out port makes the board treat itself as the whole ring; it listens nowhere.
  Board b("scud", LinkSettings(1970, 1970));
  b.SetUpFamily1(0, 0x40);
  ASSERT_EQ(b.Init(), 0);
  EXPECT_TRUE(b.board.IsLoopback());
  EXPECT_EQ(b.board.GetReceiver(), nullptr) << "a lone cabinet listens nowhere";
  EXPECT_TRUE(log->HasInfo("Net board: local loopback (single machine, port 1970)."));
  EXPECT_FALSE(b.board.IsRunning());
  b.Start();
  b.board.RunFrame();
  EXPECT_EQ(b.board.GetState(), CSimNetBoard::StateInit);
  // While it waits in StateInit, register 0x8A reads 0xE000.
  EXPECT_EQ(b.board.ReadIORegister(0x8A), 0xE000);
  b.board.RunFrame();
  EXPECT_EQ(b.board.GetState(), CSimNetBoard::StateInit) << "waits for the game";
  b.board.WriteIORegister(0x88, 0xF000);
  b.board.RunFrame();
  EXPECT_EQ(b.board.GetState(), CSimNetBoard::StateTesting);
  // Bit 0 of register 0x00 is set during StateTesting.
  EXPECT_EQ(b.board.ReadIORegister(0x00) & 1, 1);
  b.board.RunFrame();
  ASSERT_EQ(b.board.GetState(), CSimNetBoard::StateReady);
  EXPECT_EQ(b.board.GetMachines(), 1u);
  EXPECT_EQ(b.board.ReadIORegister(0x8A), 0x2021);
  EXPECT_TRUE(log->HasInfo("Net board: link ready (1 machine(s))."));
  // A segment written during one frame is relayed at the next and visible after it.
  for (int frame = 0; frame < 4; frame++)
  {
    b.WriteOwnSegment(uint8_t(0x10 + frame), 0x40);
    b.board.RunFrame();
    // The relay lags one frame. At frame 2 the fill is 0x12 but slot 1 shows 0x11, and the counter
    // is 3, read as 0x0300.
    if (frame > 0)
    {
      EXPECT_EQ(SlotByte(b, 1, 0x40), 0x10 + frame - 1);
      EXPECT_EQ(SlotByte(b, 1, 0x40, 0x3F), 0x10 + frame - 1);
      EXPECT_EQ(b.Visible16(6), uint16_t((frame + 1) << 8)) << "counter, swapped";
    }
  }
  std::string diag = b.board.GetDiagnostics();
  // rfind from position 0 matches only at the start, so this checks a prefix. After four frames
  // counter=4; the values after bank= are not fixed.
  EXPECT_EQ(diag.rfind("net state=ready running=1 connected=1 localLoop=1 machines=1 counter=4 segment=64 bank=", 0), 0u)
    << diag;
  EXPECT_NE(diag.find(" ramSum="), std::string::npos);
  EXPECT_NE(diag.find(" comm="), std::string::npos);
}

TEST(SimNetBoard, LoneFamily2CabinetIsReadyOnItsThirdFrame)
{
  // A family 2 board needs no game write to 0x88. It is in StateTesting after two frames and ready
  // after three.
  Board b("von2", LinkSettings(1970, 1970));
  b.SetUpFamily2(0, 0x80);
  ASSERT_EQ(b.Init(), 0);
  b.Start();
  b.board.RunFrame();
  b.board.RunFrame();
  EXPECT_EQ(b.board.GetState(), CSimNetBoard::StateTesting);
  b.board.RunFrame();
  EXPECT_EQ(b.board.GetState(), CSimNetBoard::StateReady);
  EXPECT_EQ(b.board.ReadIORegister(0x88), 5);
}

TEST(SimNetBoard, RegistersAndUnknownGames)
{
  CLogCapture log;
  Board b("scud", LinkSettings(1970, 1970));
  ASSERT_EQ(b.Init(), 0);
  // Before Start, register 0x88 reads 0.
  EXPECT_EQ(b.board.ReadIORegister(0x88), 0) << "not running";
  b.Start();
  EXPECT_EQ(b.board.ReadIORegister(0x10), 0);
  EXPECT_TRUE(log->HasError("read from unknown IO register 0x10"));
  b.board.WriteIORegister(0x12, 1);
  EXPECT_TRUE(log->HasError("write to unknown IO register 0x12"));
  b.board.WriteIORegister(0xC0, 0);
  EXPECT_FALSE(b.board.IsRunning());

  Board unknown("vf3", LinkSettings(1970, 1970));
  EXPECT_EQ(unknown.Init(), 1);
  EXPECT_TRUE(log->HasError("Game not recognized or supported"));

  // "dirtdvlsa" is accepted through its parent set "dirtdvls".
  Board child("dirtdvlsa", LinkSettings(1970, 1970));
  Game game;
  game.name = "dirtdvlsa";
  game.parent = "dirtdvls";
  game.netboard = true;
  child.board.SetGame(game);
  EXPECT_EQ(child.Init(), 0);

  Board noNet("scud", LinkSettings(1970, 1970));
  // With Network set to false, Init still succeeds, but the board is not attached and opens no
  // receiver.
  noNet.config.StoreAt<std::string>("Network", "false");
  EXPECT_EQ(noNet.Init(), 0);
  EXPECT_FALSE(noNet.board.IsAttached());
  EXPECT_EQ(noNet.board.GetReceiver(), nullptr) << "nothing listens without an attached board";
}

TEST(SimNetBoard, NotLoopbackListensOnTheLoopbackAddressOnly)
{
  uint16_t in = FreeLoopbackPort(), out = FreeLoopbackPort();
  Board b("scud", LinkSettings(in, in, "127.0.0.2"));
  ASSERT_EQ(b.Init(), 0);
  EXPECT_FALSE(b.board.IsLoopback());
  ASSERT_NE(b.board.GetReceiver(), nullptr);
  EXPECT_TRUE(b.board.GetReceiver()->IsListening());
  // Reachable through 127.0.0.1, and the listener is not a wildcard one: another board
  // can listen on the same port of another loopback address.
  SocketHandle other = SocketListen("127.0.0.3", in);
  EXPECT_NE(other, kInvalidSocket);
  SocketClose(other);
  (void)out;
}

namespace
{
  // A ring of boards, one thread each, run until ready and then for some relay frames.
  struct RingResult
  {
    bool ready = false;
    std::vector<std::vector<uint8_t>> slots;  // first byte of each visible slot after the relay
    // The value of register 0x8A after the relay rounds.
    uint16_t status1 = 0;
    unsigned machines = 0;
  };

  // Board i listens on ports[i] and sends to ports[(i + 1) % n], so every board feeds the next and
  // the last feeds board 0.
  std::vector<RingResult> RunRing(const std::vector<std::string>& sets, int family, uint16_t segment)
  {
    size_t n = sets.size();
    // Ports must differ: a board whose in and out port matched would link to itself.
    const std::vector<uint16_t> ports = DistinctLoopbackPorts(n);
    std::vector<std::unique_ptr<Board>> boards;
    for (size_t i = 0; i < n; i++)
    {
      boards.push_back(std::make_unique<Board>(sets[i], LinkSettings(ports[i], ports[(i + 1) % n])));
      // Board 0 gets ID 0 and the others their index. The third family 2 board gets 0x8001,
      // negative as a signed 16-bit value, which shows in its status word.
      uint16_t id = i == 0 ? 0 : uint16_t(family == 2 && i == 2 ? 0x8001 : i);
      if (family == 1)
        boards[i]->SetUpFamily1(id, segment);
      else
        boards[i]->SetUpFamily2(id, segment);
      // EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning void.
      EXPECT_EQ(boards[i]->Init(), 0);
      boards[i]->Start();
    }
    // Sized before the threads start, so each thread writes only its own element and needs no
    // lock. The boards sit behind unique_ptr, so their addresses stay put.
    std::vector<RingResult> results(n);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < n; i++)
      threads.emplace_back([&, i] {
        Board& b = *boards[i];
        results[i].ready = b.RunUntilReady(family);
        if (!results[i].ready)
          return;
        for (int frame = 0; frame < 3; frame++)
        {
          b.WriteOwnSegment(uint8_t(0xA0 + i), segment);
          b.RunRound();
        }
        results[i].machines = b.board.GetMachines();
        results[i].status1 = b.board.ReadIORegister(0x8A);
        // Slots 0 to machines inclusive, taking the first and last byte of each, so a result holds
        // machines + 1 pairs.
        for (unsigned k = 0; k <= b.board.GetMachines(); k++)
          results[i].slots.push_back({ SlotByte(b, k, segment), SlotByte(b, k, segment, segment - 1) });
      });
    for (auto& t : threads)
      t.join();
    return results;
  }
}

TEST(SimNetBoard, RingsOfTwoAndThreeCabinetsNumberThemselvesAndRelaySegments)
{
  struct Case { std::vector<std::string> sets; int family; };
  const Case cases[] = {
    { { "scud", "scud" }, 1 },
    { { "daytona2", "daytona2", "daytona2" }, 1 },
    { { "lemans24", "lemans24" }, 2 },
    { { "von2", "von2", "von2" }, 2 },
  };
  for (const Case& c : cases)
  {
    const uint16_t segment = 0x60;
    std::vector<RingResult> results = RunRing(c.sets, c.family, segment);
    size_t n = c.sets.size();
    for (size_t i = 0; i < n; i++)
    {
      SCOPED_TRACE(c.sets[0] + " cabinet " + std::to_string(i));
      ASSERT_TRUE(results[i].ready);
      ASSERT_EQ(results[i].machines, n);
      ASSERT_EQ(results[i].slots.size(), n + 1);
      for (unsigned k = 0; k <= n; k++)
      {
        // Slot k on board i holds the segment of the board k places upstream. For n = 3, i = 0, k
        // = 1, (0 + 3 - 1) % 3 = 2 gives 0xA2, from board 2, which sends to board 0. k = n wraps
        // back to the board's own fill.
        uint8_t expected = uint8_t(0xA0 + (i + n - k) % n);
        EXPECT_EQ(results[i].slots[k][0], expected) << "slot " << k;
        EXPECT_EQ(results[i].slots[k][1], expected) << "slot " << k;
      }
      if (c.family == 1)
      {
        // For example, three cabinets and board 2 give 2 * 32 + 2 + 0x2021 = 0x2063.
        EXPECT_EQ(results[i].status1, (n - 1) * 32 + i + 0x2021);
      }
    }
    if (c.family == 2 && n == 3)
    {
      // Token A: +1 per cabinet in both bytes for a positive ID; a negative ID counts only
      // the first byte and marks the second.
      EXPECT_EQ(results[0].status1, uint16_t(0x0100));
      EXPECT_EQ(results[1].status1, uint16_t(0x0101));
      EXPECT_EQ(results[2].status1, uint16_t(0x0181));
    }
  }
}

namespace
{
  // The rest of the ring played by the test: it hears the board on one port and talks
  // to it through another.
  struct FakeRing
  {
    // hear takes any free port, and the board sends to that port. talk sends to the board's in
    // port. hear and boardPort are declared before board because its settings are built from them.
    FakeRing()
      : hear("127.0.0.1", 0, ShortLimits()), boardPort(FreeLoopbackPort()),
        board("scud", LinkSettings(boardPort, hear.GetPort())),
        talk(std::make_unique<CLinkSender>("127.0.0.1", boardPort, ShortLimits()))
    {
      // Family 1, ID 0, segment 0x40. The hostile test rewrites the segment word after this Init.
      board.SetUpFamily1(0, 0x40);
      EXPECT_EQ(board.Init(), 0);
      board.Start();
    }
    // Both directions must link: talk to the board's listener, and the board's sender to hear.
    // Each attempt is retried until WaitFor's limit.
    bool Connect() { return WaitFor([&] { return talk->Connect(); }) && WaitFor([&] { return hear.IsConnected(); }); }
    std::vector<uint8_t> Hear() { return hear.Receive(); }
    bool Say(const std::vector<uint8_t>& bytes) { return talk->Send(bytes.data(), uint32_t(bytes.size())); }

    CLinkReceiver hear;
    uint16_t boardPort;
    Board board;
    std::unique_ptr<CLinkSender> talk;
  };

  // The first 8 bytes of the board's build identity, which is what the board sends first on its
  // out link.
  std::vector<uint8_t> Identity() { return { CSimNetBoard::kBuildIdentity, CSimNetBoard::kBuildIdentity + 8 }; }
}

TEST(SimNetBoard, HostileRingMembersEndInTheErrorStateOrAreCutToSize)
{
  struct Case
  {
    const char* name;
    std::vector<uint8_t> firstLap, secondLap, token;
    uint16_t segment;
    std::vector<uint8_t> relayed;  // sent back in the relay; empty: no relay
    const char* logged;
    int state;
  };
  // Twice the length of the 8-byte identity.
  const std::vector<uint8_t> longIdentity(16, 'K');
  const Case cases[] = {
    { "long identity", longIdentity, longIdentity, {}, 0x40, {}, "unable to verify connection", CSimNetBoard::StateError },
    { "short identity", { 'K' }, { 'K' }, {}, 0x40, {}, "unable to verify connection", CSimNetBoard::StateError },
    { "many cabinets", Identity(), Identity(), { 255 }, 0x200, {}, "Net board: 256 segment(s) of 512 bytes do not fit the comm bank.", CSimNetBoard::StateError },
    { "long token and segment", Identity(), Identity(), { 1, 9, 9, 9 }, 0x40, std::vector<uint8_t>(5000, 0x5A), "does not fit in 64", CSimNetBoard::StateReady },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CLogCapture log;
    FakeRing ring;
    ring.board.SetUpFamily1(0, c.segment);
    // Written by the cabinet thread and read by the test after the join.
    std::atomic<int> finalState{ -1 };
    // The board runs in its own thread because its frames wait on the fake ring, which the main
    // thread plays in step.
    std::thread cabinet([&] {
      ring.board.RunUntilReady(1);
      if (ring.board.board.GetState() == CSimNetBoard::StateReady && !c.relayed.empty())
      {
        ring.board.WriteOwnSegment(0x11, c.segment);
        ring.board.RunRound();
      }
      finalState = ring.board.board.GetState();
    });
    ASSERT_TRUE(ring.Connect());
    EXPECT_EQ(ring.Hear(), Identity());
    // The identity goes round twice. The second Hear takes whatever the board passes on after the
    // first lap.
    ring.Say(c.firstLap);
    ring.Hear();
    ring.Say(c.secondLap);
    if (!c.token.empty())
    {
      // The board starts the token as the single byte 0.
      EXPECT_EQ(ring.Hear(), std::vector<uint8_t>{ 0 });
      ring.Say(c.token);
      ring.Hear();
      ring.Say(c.token);
    }
    if (!c.relayed.empty())
    {
      // Two cabinets: the board sends two segments and takes two.
      ring.Hear();
      // 5000 bytes against a 64-byte segment. The board logs that it "does not fit in 64", stays
      // ready, and keeps only the first 64 bytes of each slot.
      ring.Say(c.relayed);
      ring.Hear();
      ring.Say(c.relayed);
    }
    cabinet.join();
    EXPECT_EQ(finalState, c.state);
    EXPECT_TRUE(log->Logged(c.logged));
    if (!c.relayed.empty())
    {
      EXPECT_EQ(SlotByte(ring.board, 1, c.segment, c.segment - 1), 0x5A);
      EXPECT_EQ(SlotByte(ring.board, 2, c.segment, c.segment - 1), 0x5A);
      // With two cabinets, slots 1 and 2 are filled; slot 3 stays zero.
      EXPECT_EQ(SlotByte(ring.board, 3, c.segment), 0) << "nothing past the last slot";
    }
  }
}

TEST(SimNetBoard, LostCabinetDuringTheRelayIsAnError)
{
  CLogCapture log;
  std::unique_ptr<FakeRing> ring = std::make_unique<FakeRing>();
  std::atomic<int> finalState{ -1 };
  std::thread cabinet([&] {
    ring->board.RunUntilReady(1);
    ring->board.RunRound();
    finalState = ring->board.board.GetState();
  });
  ASSERT_TRUE(ring->Connect());
  ring->Hear();
  ring->Say(Identity());
  ring->Hear();
  ring->Say(Identity());
  ring->Hear();
  // A token of 1 makes two cabinets, as in the relay of the hostile test.
  ring->Say({ 1 });
  ring->Hear();
  ring->Say({ 1 });
  ring->Hear();
  // Dropping talk closes the board's in link after it has sent its segment but before a reply
  // came, in the middle of a round.
  ring->talk.reset();
  cabinet.join();
  EXPECT_EQ(finalState, CSimNetBoard::StateError);
  // Register 0x8A reads 0x40 once the link is lost, as in the stopped-cabinet test.
  EXPECT_EQ(ring->board.board.ReadIORegister(0x8A), 0x40);
}

namespace
{
  // Returns the path so a call can be passed straight to LoadFrom.
  std::string SaveOf(CSimNetBoard& board, const std::string& path)
  {
    CNamedBlockFile file;
    EXPECT_EQ(file.OpenForWriting(path, "test", "test"), 0);
    board.SaveState(&file);
    EXPECT_EQ(file.CloseFile(), 0);
    return path;
  }

  void LoadFrom(CSimNetBoard& board, const std::string& path)
  {
    CNamedBlockFile file;
    ASSERT_EQ(file.OpenForReading(path), 0);
    board.LoadState(&file);
    file.CloseFile();
  }

  std::string BlockFile(const std::string& path, const std::vector<uint8_t>& data, bool withBlock = true)
  {
    CNamedBlockFile file;
    EXPECT_EQ(file.OpenForWriting(path, "test", "test"), 0);
    // Named "Other", the block is not one the board reads, which is the "no block" case.
    file.StartBlock(withBlock ? "SimNetBoard" : "Other", "test");
    file.WriteBytes(data.data(), uint32_t(data.size()));
    EXPECT_EQ(file.CloseFile(), 0);
    return path;
  }

  // The magic goes first in little-endian order, then single bytes, with the segment as two
  // little-endian bytes. withMemory appends 0x30000 bytes of 0x33, the size of netRAM plus
  // netBuffer.
  std::vector<uint8_t> Fields(uint32_t magic, uint8_t state, uint8_t machines, uint16_t segment, bool withMemory)
  {
    std::vector<uint8_t> d = { uint8_t(magic), uint8_t(magic >> 8), uint8_t(magic >> 16), uint8_t(magic >> 24),
                               state, 1, machines, 7, 0, uint8_t(segment), uint8_t(segment >> 8), 1, 0, 0, 0,
                               0x21, 0x20, 0 };
    if (withMemory)
      d.resize(d.size() + 0x10000 + 0x20000, 0x33);
    return d;
  }
}

TEST(SimNetBoard, SaveAndLoadRestoreTheBoard)
{
  CTempDir dir;
  Board a("scud", LinkSettings(1970, 1970));
  a.SetUpFamily1(0, 0x40);
  ASSERT_EQ(a.Init(), 0);
  a.Start();
  ASSERT_TRUE(a.RunUntilReady(1));
  a.WriteOwnSegment(0x77, 0x40);
  a.board.RunFrame();
  std::string path = SaveOf(a.board, (dir.Path() / "a.st").string());

  Board b("scud", LinkSettings(1970, 1970));
  ASSERT_EQ(b.Init(), 0);
  // Created after b.Init, so errors counts only what the load logs.
  CLogCapture log;
  LoadFrom(b.board, path);
  EXPECT_TRUE(log->errors.empty());
  EXPECT_EQ(b.board.GetDiagnostics(), a.board.GetDiagnostics());
  EXPECT_EQ(b.netBuffer, a.netBuffer);
  // After the load, a frame relays the saved 0x77 segment into slot 1, so the relay continues from
  // the saved state.
  b.board.RunFrame();
  EXPECT_EQ(SlotByte(b, 1, 0x40), 0x77);
}

TEST(SimNetBoard, CorruptSaveBlocksRebuildALoneCabinet)
{
  CTempDir dir;
  const uint32_t magic = 0x534E4254;
  struct Case { const char* name; std::vector<uint8_t> data; bool withBlock; const char* error; };
  // Every case falls back to the rebuild. Only "no block" logs no error.
  const Case cases[] = {
    { "no block", {}, false, nullptr },
    { "foreign magic", Fields(0x12345678, 3, 1, 0x40, true), true, "SimNetBoard state has an unrecognized format; rebuilding a single-machine state." },
    { "cut short", Fields(magic, 3, 1, 0x40, false), true, "SimNetBoard state has an unrecognized format; rebuilding a single-machine state." },
    { "state above 4", Fields(magic, 9, 1, 0x40, true), true, "SimNetBoard state has an unrecognized format; rebuilding a single-machine state." },
    { "segments do not fit", Fields(magic, 3, 255, 0x1000, true), true, "Net board: 255 segment(s) of 4096 bytes do not fit the comm bank." },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Board b("scud", LinkSettings(1970, 1970));
    ASSERT_EQ(b.Init(), 0);
    CLogCapture log;
    LoadFrom(b.board, BlockFile((dir.Path() / "x.st").string(), c.data, c.withBlock));
    if (c.error)
    {
      EXPECT_TRUE(log->HasError(c.error));
    }
    // Whatever the block held, the rebuild ends with one ready machine.
    EXPECT_TRUE(log->Logged("rebuilt single-machine ready state (status1=2021, 1 segment(s) of 848 bytes)"));
    EXPECT_EQ(b.board.GetState(), CSimNetBoard::StateReady);
    EXPECT_EQ(b.board.GetMachines(), 1u);
    b.board.RunFrame();  // the relay stays inside the bank
  }

  // A segment size from game RAM that cannot fit stops the rebuild in the error state.
  Board big("scud", LinkSettings(1970, 1970));
  // 0xFFF0 is 65520 bytes; the rebuild takes the segment from game RAM, and a single segment of
  // that size already does not fit.
  big.SetUpFamily1(0, 0xFFF0);
  ASSERT_EQ(big.Init(), 0);
  CLogCapture log;
  LoadFrom(big.board, BlockFile((dir.Path() / "y.st").string(), {}, false));
  EXPECT_TRUE(log->HasError("Net board: 1 segment(s) of 65520 bytes do not fit the comm bank."));
  EXPECT_EQ(big.board.GetState(), CSimNetBoard::StateError);
}

TEST(SimNetBoard, SecondInitReplacesTheLinkAndStopsConnecting)
{
  uint16_t in = FreeLoopbackPort(), out = FreeLoopbackPort();
  Board b("scud", LinkSettings(in, out));
  ASSERT_EQ(b.Init(), 0);
  b.Start();
  b.board.RunFrame();  // starts connecting to a port where nobody listens
  auto start = std::chrono::steady_clock::now();
  // The first link is still trying a dead port. The second Init must give it up quickly and listen
  // again rather than wait it out.
  ASSERT_EQ(b.Init(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(b.board.GetReceiver()->IsListening());
}

namespace
{
  // Two cabinets linked, ready and one round relayed, with a silence limit short enough to
  // run out within the test, yet long enough that a busy machine's delays stay far below it.
  struct ReadyPair
  {
    ReadyPair()
    {
      LinkLimits limits = ShortLimits();
      // The begin limit is set to kSilenceMs, the value the drop message reports. The 4 ms frame
      // wait keeps frames short.
      limits.beginMs = kSilenceMs;
      limits.frameWaitMs = 4;
      const uint16_t portA = FreeLoopbackPort(), portB = FreeLoopbackPort();
      // a listens on portA and sends to portB, and b the reverse, making a ring of two.
      a = std::make_unique<Board>("scud", LinkSettings(portA, portB), limits);
      b = std::make_unique<Board>("scud", LinkSettings(portB, portA), limits);
      a->SetUpFamily1(0, 0x40);
      b->SetUpFamily1(1, 0x40);
      EXPECT_EQ(a->Init(), 0);
      EXPECT_EQ(b->Init(), 0);
      a->Start();
      b->Start();
      bool readyB = false;
      // b must run its frames at the same time as a to link. readyB is read only after the join.
      std::thread other([&] { readyB = b->RunUntilReady(1) && b->RunRound(); });
      ready = a->RunUntilReady(1) && a->RunRound();
      other.join();
      ready = ready && readyB;
    }
    std::unique_ptr<Board> a, b;
    bool ready = false;
  };

  // Frames of a for at least that long and until it has given up the link: the longest one,
  // in milliseconds.
  int64_t RunFramesFor(Board& board, int milliseconds)
  {
    int64_t longest = 0;
    const int64_t end = SocketNowMs() + milliseconds;
    const int64_t limit = SocketNowMs() + kEventWaitMs;
    // Runs at least the given time, then carries on until the board reaches StateError or
    // kEventWaitMs since the start has passed.
    while (SocketNowMs() < end || (board.board.GetState() != CSimNetBoard::StateError && SocketNowMs() < limit))
    {
      const int64_t start = SocketNowMs();
      board.board.RunFrame();
      longest = std::max(longest, SocketNowMs() - start);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return longest;
  }
}

TEST(SimNetBoard, AStoppedCabinetNeverHoldsUpTheFrameAndIsReportedOnce)
{
  CLogCapture log;
  ReadyPair pair;
  ASSERT_TRUE(pair.ready);
  // b stops (a stopped process, a debugger): its frames no longer run, its link stays open.
  const int64_t longest = RunFramesFor(*pair.a, kSilenceMs + 500);
  EXPECT_LT(longest, kSilenceMs / 2) << "a frame waited on the silent cabinet";
  EXPECT_EQ(pair.a->board.GetState(), CSimNetBoard::StateError);
  // The game sees a missing cabinet as 0x40 in register 0x8A.
  EXPECT_EQ(pair.a->board.ReadIORegister(0x8A), 0x40) << "the game sees the cabinet missing";
  EXPECT_EQ(log->CountLogged("Net board: the previous cabinet sent nothing for " + std::to_string(kSilenceMs) + " ms; dropped it."), 1);
  EXPECT_EQ(log->CountLogged("Net board: lost the link to the other cabinets."), 1);
}

TEST(SimNetBoard, AGoneCabinetNeverHoldsUpTheFrameAndIsReportedOnce)
{
  CLogCapture log;
  ReadyPair pair;
  ASSERT_TRUE(pair.ready);
  // Between its rounds: the cabinet's frame waits for b's segment, then b goes.
  pair.a->board.RunFrame();
  pair.b.reset();
  // Only 300 ms minimum, because a closed link, unlike silence, needs no limit to run out. The
  // loop still runs on until the error shows.
  const int64_t longest = RunFramesFor(*pair.a, 300);
  EXPECT_LT(longest, kSilenceMs / 2);
  EXPECT_EQ(pair.a->board.GetState(), CSimNetBoard::StateError);
  EXPECT_EQ(log->CountLogged("Net board: lost the link to the other cabinets."), 1);
}
