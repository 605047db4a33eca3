#pragma once
// The simulated net board: what the linked games expect of their net board, done in our
// own code. A handshake round the ring numbers the cabinets and checks they all run one
// build; then every frame each cabinet's segment travels round the ring into a
// double-buffered comm RAM. With the loopback settings a lone cabinet links to itself.

#include "Games/Game.h"
#include "Network/CabinetLink.h"
#include "Network/LinkConnection.h"
#include "Network/NetBoard.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Util { namespace Config { class Node; } }

class CSimNetBoard : public INetBoard
{
public:
  enum State : int { StateStart = 0, StateInit = 1, StateTesting = 2, StateReady = 3, StateError = 4 };

  explicit CSimNetBoard(const Util::Config::Node& config, LinkLimits limits = {});
  ~CSimNetBoard() override;

  void SetGame(const Game& game) override;
  int Init(uint8_t* netRAM, uint8_t* netBuffer) override;
  bool IsAttached() const override { return m_attached; }
  bool IsRunning() const override { return m_attached && m_running; }
  void RunFrame() override;
  void Reset() override;
  void SaveState(CNamedBlockFile* file) override;
  void LoadState(CNamedBlockFile* file) override;
  std::string GetDiagnostics() const override;

  uint8_t ReadCommRAM8(uint32_t offset) override;
  uint16_t ReadCommRAM16(uint32_t offset) override;
  uint32_t ReadCommRAM32(uint32_t offset) override;
  void WriteCommRAM8(uint32_t offset, uint8_t data) override;
  void WriteCommRAM16(uint32_t offset, uint16_t data) override;
  void WriteCommRAM32(uint32_t offset, uint32_t data) override;
  uint16_t ReadIORegister(uint32_t reg) override;
  void WriteIORegister(uint32_t reg, uint16_t data) override;

  void RebuildSingleMachineState();

  // For tests and the status line.
  int GetState() const { return m_state; }
  unsigned GetMachines() const { return m_machines; }
  // Rounds of the relay completed since the link became ready.
  unsigned GetCounter() const { return m_counter; }
  // Whether the present exchange waits for a cabinet that has not answered yet.
  bool IsWaiting() const { return m_waiting; }
  bool IsLoopback() const { return m_loopback; }
  const CLinkReceiver* GetReceiver() const { return m_link ? &m_link->Receiver() : nullptr; }

  // The 8 bytes every cabinet of one build sends in the handshake.
  static const uint8_t kBuildIdentity[8];

private:
  bool LinkUp();

  void RunTesting1();
  void RunTesting2();
  void RunReady();
  void BeginExchange();
  const std::vector<uint8_t>* NextMessage();
  bool ReceiveInto(uint8_t* destination, size_t size, size_t& got);
  bool ReceiveIdentity(bool& same);
  bool SendBytes(const void* data, uint32_t size);
  void DrainReceiver();
  void SingleCabinetCheck(bool dirt);
  bool LayoutFits(unsigned machines, unsigned segmentSize);
  void LinkReady1(unsigned slaves, unsigned position);
  void LinkReady2(const uint8_t (&a)[2], const uint8_t (&b)[2]);
  void WriteHeader1(uint8_t* bank, unsigned slaves, unsigned position);
  void WriteHeader2(uint8_t* bank, const uint8_t (&a)[2], const uint8_t (&b)[2]);
  void SelectBanks();
  bool IsGame(const char* name) const;

  uint16_t NetRAMWord(uint32_t offset) const;
  void SetNetRAMWord(uint32_t offset, uint16_t value);
  static void PutWord(uint8_t* bank, uint32_t offset, uint16_t value);
  static uint16_t GetWord(const uint8_t* bank, uint32_t offset);

  const Util::Config::Node& m_config;
  LinkLimits m_limits;
  uint8_t* m_netRAM = nullptr;
  uint8_t* m_netBuffer = nullptr;
  uint8_t* m_fillBank = nullptr;
  uint8_t* m_visibleBank = nullptr;
  uint16_t m_portIn = 1970;
  uint16_t m_portOut = 1970;
  std::string m_addressOut = "127.0.0.1";
  std::string m_addressIn;
  bool m_loopback = false;
  std::unique_ptr<CLinkConnection> m_link;
  Game m_game;
  int m_family = 0;
  int m_state = StateStart;
  unsigned m_machines = 0;  // counted beyond 8 bits, so a token claiming 256 is seen
  uint16_t m_counter = 0;
  uint16_t m_segmentSize = 0;
  bool m_attached = false;
  bool m_running = false;
  uint16_t m_irq2ack = 0;
  uint16_t m_status0 = 0;
  uint16_t m_status1 = 0;
  int m_bank = 0;

  // An exchange (the handshake, or one round of segments) runs as a script of sends and
  // receives. A message that has not come within the frame's wait ends the frame, not the
  // exchange: the next frame runs the script again, skipping the sends already made and
  // taking the messages already heard, until it completes or the peer is lost.
  std::vector<std::vector<uint8_t>> m_heard;
  size_t m_heardTaken = 0;
  unsigned m_sent = 0;
  unsigned m_sendsRun = 0;
  bool m_waiting = false;
  int64_t m_frameDeadline = 0;
};
