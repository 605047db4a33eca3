// The net boards' receive: what the previous cabinet sends, taken by a board of the ring
// the way a game drives it. The link's framing has a target of its own; this one feeds the
// blocks it frames to the boards that place them in their memories.
//
// The input starts with a few bytes that play the game's part, then the peer's stream:
//   byte 0, bit 0 clear: the emulated net board. Byte 1 counts receives (modulo 9), each
//     3 bytes: the receive offset (16 bits, little-endian) and whether a frame runs first
//     (bit 0, which delivers a block that came late).
//   byte 0, bit 0 set: the simulated net board, of the game family chosen by bits 1-2.
//     Then 7 bytes: the net RAM words the handshake reads (the cabinet's number, the
//     segment size and the header word, 16 bits each, little-endian) and the number of
//     frames to run (modulo 24).
// Each input gets a board of its own, linked to this process on the loopback: a listener
// stands in for the next cabinet (and takes whatever the board sends), a connection for
// the previous one.
#include "FuzzSupport.h"

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Games/Game.h"
#include "Network/NetBoard.h"
#include "Network/SimNetBoard.h"
#include "OSD/Sockets.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
  constexpr uint32_t kNetRAMSize = 0x10000;
  constexpr uint32_t kNetBufferSize = 0x20000;
  constexpr size_t kMaxStream = 0x40000;

  LinkLimits ShortLimits()
  {
    LinkLimits limits;
    limits.beginMs = 40;
    limits.completeMs = 20;
    limits.sendStallMs = 40;
    limits.connectMs = 200;
    limits.frameWaitMs = 15;
    return limits;
  }

  // The next cabinet: a listener whose connections are read and dropped.
  class CNextCabinet
  {
  public:
    CNextCabinet() : m_listening(SocketListen("127.0.0.1", 0)) {}
    uint16_t Port() const { return SocketLocalPort(m_listening); }
    bool IsListening() const { return m_listening != kInvalidSocket; }

    // Takes the board's connection when it has come.
    void Accept(int milliseconds)
    {
      if (m_peer == kInvalidSocket && SocketWait(m_listening, SocketWaitFor::Read, milliseconds) == 1)
        m_peer = SocketAccept(m_listening);
    }
    // Reads what the board sent, so that its sends never stall.
    void Drain()
    {
      Accept(0);
      if (m_peer == kInvalidSocket)
        return;
      uint8_t chunk[65536];
      while (SocketRecv(m_peer, chunk, sizeof(chunk)) > 0)
      {
      }
    }
    void Drop()
    {
      if (m_peer != kInvalidSocket)
        SocketClose(m_peer);
      m_peer = kInvalidSocket;
      // A connection of the last board that came after its input ended.
      while (SocketWait(m_listening, SocketWaitFor::Read, 0) == 1)
      {
        const SocketHandle late = SocketAccept(m_listening);
        if (late == kInvalidSocket)
          break;
        SocketClose(late);
      }
    }

  private:
    SocketHandle m_listening;
    SocketHandle m_peer = kInvalidSocket;
  };

  CNextCabinet& NextCabinet()
  {
    static CNextCabinet* cabinet = [] {
      NetStartup();
      return new CNextCabinet();
    }();
    return *cabinet;
  }

  bool WaitUntil(const std::function<bool()>& done, int milliseconds)
  {
    const int64_t end = SocketNowMs() + milliseconds;
    while (!done())
    {
      if (SocketNowMs() > end)
        return false;
      NextCabinet().Accept(0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  // The previous cabinet: connects to the board, sends the whole stream and stays
  // connected until the input is done, so that the board takes every block before it
  // sees the peer go.
  SocketHandle SendAsPrevious(uint16_t port, const uint8_t* data, size_t size)
  {
    const SocketHandle peer = SocketConnect("127.0.0.1", port, 500);
    if (peer != kInvalidSocket && size > 0)
      (void)SocketSendAll(peer, data, size, 500);
    return peer;
  }

  struct Settings
  {
    Util::Config::Node root = BuildDefaultSettings();
    Settings()
    {
      root.StoreAt<std::string>("PortIn", "0");
      root.StoreAt<std::string>("PortOut", std::to_string(NextCabinet().Port()));
      root.StoreAt<std::string>("AddressOut", "127.0.0.1");
    }
  };

  const Util::Config::Node& TheSettings()
  {
    static Settings settings;
    return settings.root;
  }

  void RunEmulatedBoard(const uint8_t* data, size_t size)
  {
    if (size < 2)
      return;
    const size_t receives = data[1] % 9;
    if (size < 2 + 3 * receives)
      return;
    const uint8_t* ops = data + 2;
    const uint8_t* stream = ops + 3 * receives;
    const size_t streamSize = size - 2 - 3 * receives;

    static std::vector<uint8_t> netRAM(kNetRAMSize), netBuffer(kNetBufferSize);
    std::fill(netRAM.begin(), netRAM.end(), 0);
    std::fill(netBuffer.begin(), netBuffer.end(), 0);
    Game game;
    game.name = "scud";
    game.netboard = true;
    CNetBoard board(TheSettings(), ShortLimits());
    board.SetGame(game);
    if (board.Init(netRAM.data(), netBuffer.data()) != 0 || !board.GetLink())
      return;
    const SocketHandle peer = SendAsPrevious(board.GetLink()->Receiver().GetPort(), stream, streamSize);
    if (peer == kInvalidSocket)
      return;
    if (WaitUntil([&] { return board.IsLinkConnected(); }, 1000))
    {
      board.WriteIORegister(0xC0, 1);
      for (size_t i = 0; i < receives; i++)
      {
        const uint8_t* op = ops + 3 * i;
        if (op[2] & 1)
          board.RunFrame();
        // The offset register takes its low byte first; the receive control starts it.
        board.Write8(0xC0041, op[0]);
        board.Write8(0xC0041, op[1]);
        board.Write8(0xC0015, 0x80);
        NextCabinet().Drain();
      }
      board.RunFrame();
    }
    SocketClose(peer);
  }

  void RunSimulatedBoard(const uint8_t* data, size_t size)
  {
    if (size < 8)
      return;
    static const char* const kGames[] = { "scud", "lemans24", "dirtdvls", "spikeout" };
    Game game;
    game.name = kGames[(data[0] >> 1) & 3];
    game.netboard = true;
    const bool family1 = game.name == "scud" || game.name == "spikeout";
    const uint32_t words = family1 ? 0x400 : 0x200;
    const uint32_t header = family1 ? 0x402 : 0x206;
    const int frames = data[7] % 24;

    static std::vector<uint8_t> netRAM(kNetRAMSize), netBuffer(kNetBufferSize);
    std::fill(netRAM.begin(), netRAM.end(), 0);
    std::fill(netBuffer.begin(), netBuffer.end(), 0);
    std::memcpy(&netRAM[words], data + 1, 2);
    std::memcpy(&netRAM[words + 4], data + 3, 2);
    std::memcpy(&netRAM[header], data + 5, 2);

    CSimNetBoard board(TheSettings(), ShortLimits());
    board.SetGame(game);
    if (board.Init(netRAM.data(), netBuffer.data()) != 0 || !board.GetReceiver())
      return;
    // The stream goes out once the handshake has begun: a first cabinet drops whatever
    // waits from before its own first message.
    const SocketHandle peer = SendAsPrevious(board.GetReceiver()->GetPort(), nullptr, 0);
    if (peer == kInvalidSocket)
      return;
    bool sent = false;
    board.WriteIORegister(0xC0, 1);
    board.RunFrame();  // starts connecting
    // The board's link stands once both sides are up and its connect thread has seen
    // them; its status line is the one place that tells.
    if (WaitUntil([&] { return board.GetDiagnostics().find(" connected=1") != std::string::npos; }, 1000))
    {
      // The game's answer to the net board's start: its test pattern.
      board.WriteIORegister(0x88, 0xF000);
      for (int frame = 0; frame < frames; frame++)
      {
        board.RunFrame();
        NextCabinet().Drain();
        if (!sent && board.GetState() != CSimNetBoard::StateInit)
        {
          (void)SocketSendAll(peer, data + 8, size - 8, 500);
          sent = true;
        }
        if (board.GetState() == CSimNetBoard::StateInit)
          board.WriteIORegister(0x88, 0xF000);
      }
    }
    if (std::getenv("KESTREL_FUZZ_VERBOSE"))
      std::fprintf(stderr, "%s\n", board.GetDiagnostics().c_str());
    SocketClose(peer);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  if (!NextCabinet().IsListening() || size < 1 || size > kMaxStream)
    return 0;
  (void)TheSettings();
  if (data[0] & 1)
    RunSimulatedBoard(data, size);
  else
    RunEmulatedBoard(data, size);
  NextCabinet().Drop();
  return 0;
}
