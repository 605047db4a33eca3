// Frames per second of a linked cabinet over loopback while its neighbour runs, is paused
// (connected, but it reads and sends nothing) or has stopped (gone). longest_ms is the
// longest frame seen. All the receives and sends of one frame share the link's one frame
// wait (4 ms): a paused neighbour costs a frame that wait once, however many blocks the
// frame moves.
//
// Mean frame measured on a busy 8-core machine (load average 16 to 22), RelWithDebInfo at
// -O2, two runs:
//
//   neighbour        running         paused          stopped
//   simulated        0.24-0.26 ms    4.36-4.58 ms    0.07 us
//   emulated         0.48-0.55 ms    5.18-5.83 ms    0.77-0.80 us
//
// Before the emulated board's receives and sends shared the wait, each of them waited on its
// own and a paused neighbour took the emulated board 17.4 ms a frame (the simulated board
// 4.30 ms, running 0.27 and 1.17 ms).
//
// Simulated board: a pair of boards, the neighbour running its frames on a thread of its own.
// Emulated board: the neighbour is a peer that sends every block back; the board's 68000
// sends a 4 KiB block and receives one on each of its four interrupts a frame. (Two emulated
// boards cannot run at once in one process: the 68000 core has one live context.)

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Network/CabinetLink.h"
#include "Network/NetBoard.h"
#include "Network/SimNetBoard.h"
#include "OSD/Sockets.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
  enum Neighbour : int64_t { Running = 0, Paused = 1, Stopped = 2 };

  uint16_t FreePort()
  {
    SocketHandle s = SocketListen("127.0.0.1", 0);
    const uint16_t port = SocketLocalPort(s);
    SocketClose(s);
    return port;
  }

  Util::Config::Node Settings(uint16_t portIn, uint16_t portOut)
  {
    Util::Config::Node root = BuildDefaultSettings();
    root.StoreAt<std::string>("PortIn", std::to_string(portIn));
    root.StoreAt<std::string>("PortOut", std::to_string(portOut));
    root.StoreAt<std::string>("AddressOut", "127.0.0.1");
    return root;
  }

  Game LinkedGame()
  {
    Game game;
    game.name = "scud";
    game.netboard = true;
    return game;
  }

  template <typename Condition>
  bool WaitUntil(Condition done, int ms)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done())
    {
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Times the frames of the loop and reports them.
  template <typename Frame>
  void MeasureFrames(benchmark::State& state, Frame frame)
  {
    auto longest = std::chrono::steady_clock::duration::zero();
    for (auto _ : state)
    {
      const auto start = std::chrono::steady_clock::now();
      frame();
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["longest_ms"] = std::chrono::duration<double, std::milli>(longest).count();
  }

  struct SimulatedCabinet
  {
    SimulatedCabinet(uint16_t in, uint16_t out, uint16_t linkId)
      : config(Settings(in, out)), netRAM(0x10000), netBuffer(0x20000), board(config)
    {
      const uint16_t words[3] = { linkId, 0x4000, 0x400 };  // link ID, end of the area, segment size
      memcpy(&netRAM[0x400], words, sizeof(words));
      board.SetGame(LinkedGame());
      board.Init(netRAM.data(), netBuffer.data());
      board.WriteIORegister(0xC0, 1);
    }
    // A frame as the game runs it: it asks for the link while the board waits in init.
    void Frame()
    {
      if (board.GetState() == CSimNetBoard::StateInit)
        board.WriteIORegister(0x88, 0xF000);
      board.RunFrame();
    }
    bool Settled() const { return board.GetState() >= CSimNetBoard::StateReady; }

    Util::Config::Node config;
    std::vector<uint8_t> netRAM, netBuffer;
    CSimNetBoard board;
  };

  void BM_SimulatedBoardFrame(benchmark::State& state)
  {
    const auto neighbourMode = Neighbour(state.range(0));
    const uint16_t portA = FreePort(), portB = FreePort();
    auto cabinet = std::make_unique<SimulatedCabinet>(portA, portB, 0);
    auto neighbour = std::make_unique<SimulatedCabinet>(portB, portA, 1);
    std::atomic<bool> stop{ false }, neighbourReady{ false };
    std::thread neighbourThread([&] {
      while (!stop && !neighbour->Settled())
      {
        neighbour->Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      neighbourReady = true;
      while (!stop && neighbourMode == Running)
        neighbour->Frame();
    });
    const bool ready = WaitUntil([&] {
      cabinet->Frame();
      return cabinet->Settled() && neighbourReady;
    }, 10000);
    if (!ready || cabinet->board.GetState() != CSimNetBoard::StateReady)
      state.SkipWithError("the pair did not link");
    else
    {
      if (neighbourMode == Stopped)
      {
        stop = true;
        neighbourThread.join();
        neighbour.reset();
      }
      MeasureFrames(state, [&] { cabinet->Frame(); });
    }
    stop = true;
    if (neighbourThread.joinable())
      neighbourThread.join();
  }

  // The emulated board's 68000 program (big-endian, placed by address): on each level-5
  // interrupt it sends 4 KiB from comm RAM 0 and receives a block at comm RAM 0x8000.
  std::vector<uint8_t> BlockProgram()
  {
    std::vector<uint8_t> bytes(0x300, 0);
    uint32_t at = 0;
    auto word = [&](uint16_t w) {
      bytes[at++] = uint8_t(w >> 8);
      bytes[at++] = uint8_t(w);
    };
    auto move = [&](uint8_t value, uint32_t address) {  // move.b #value, (address).L
      word(0x13FC);
      word(value);
      word(uint16_t(address >> 16));
      word(uint16_t(address));
    };
    word(0x0000);  // reset: stack at 0x8000, program at 0x100
    word(0x8000);
    word(0x0000);
    word(0x0100);
    at = 0x74;  // level-5 autovector: 0x200
    word(0x0000);
    word(0x0200);
    at = 0x100;
    word(0x46FC);  // move #0x2000, sr
    word(0x2000);
    word(0x4E72);  // stop #0x2000
    word(0x2000);
    word(0x60FA);  // bra.s back to the stop
    at = 0x200;
    const uint32_t io = 0x0C0000;
    move(0x00, io + 0x45);  // send offset 0
    move(0x00, io + 0x45);
    move(0x00, io + 0x47);  // send size 0x1000
    move(0x10, io + 0x47);
    move(0x80, io + 0x1B);
    move(0x00, io + 0x41);  // receive offset 0x8000
    move(0x80, io + 0x41);
    move(0x80, io + 0x15);
    word(0x4E73);  // rte
    return bytes;
  }

  // The neighbour of an emulated board: it sends back every block it hears.
  struct EchoPeer
  {
    EchoPeer(uint16_t boardPort) : hear("127.0.0.1", 0), talk("127.0.0.1", boardPort) {}
    void Run(const std::atomic<bool>& stop, const std::atomic<bool>& paused)
    {
      while (!stop)
      {
        if (!talk.IsConnected())
          talk.Connect();
        if (paused)
        {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        if (hear.Poll(16) == LinkPoll::Message)
          talk.Send(hear.Message().data(), uint32_t(hear.Message().size()));
      }
    }
    CLinkReceiver hear;
    CLinkSender talk;
  };

  void BM_EmulatedBoardFrame(benchmark::State& state)
  {
    const auto neighbourMode = Neighbour(state.range(0));
    const uint16_t boardPort = FreePort();
    auto peer = std::make_unique<EchoPeer>(boardPort);
    Util::Config::Node config = Settings(boardPort, peer->hear.GetPort());
    std::vector<uint8_t> netRAM(0x10000), netBuffer(0x20000);
    const std::vector<uint8_t> program = BlockProgram();
    for (size_t i = 0; i + 1 < program.size(); i += 2)  // the 68000's words in host order
    {
      netRAM[i] = program[i + 1];
      netRAM[i + 1] = program[i];
    }
    CNetBoard board(config);
    board.SetGame(LinkedGame());
    board.Init(netRAM.data(), netBuffer.data());
    std::atomic<bool> stop{ false }, paused{ false };
    std::thread peerThread([&] { peer->Run(stop, paused); });
    if (!WaitUntil([&] { return board.IsLinkConnected(); }, 10000))
      state.SkipWithError("the board did not link");
    else
    {
      board.WriteIORegister(0xC0, 1);
      for (int i = 0; i < 10; i++)
        board.RunFrame();
      paused = neighbourMode == Paused;
      if (neighbourMode == Stopped)
      {
        stop = true;
        peerThread.join();
        peer.reset();
      }
      MeasureFrames(state, [&] { board.RunFrame(); });
    }
    stop = true;
    if (peerThread.joinable())
      peerThread.join();
  }
}

BENCHMARK(BM_SimulatedBoardFrame)->ArgName("neighbour")->Arg(Running)->Arg(Paused)->Arg(Stopped)->UseRealTime();
BENCHMARK(BM_EmulatedBoardFrame)->ArgName("neighbour")->Arg(Running)->Arg(Paused)->Arg(Stopped)->UseRealTime();
