#pragma once
// The NCR 53C810 SCSI controller on the board's PCI bus (device 14). The games use it only
// as a DMA engine: a SCRIPTS program of Move Memory instructions copies blocks between
// board addresses through the bus it masters, and an INT instruction ends the program
// with an interrupt. A run starts inside the register write that starts it and moves at
// most kMoveBytesPerSlice there; the board continues it after each slice of CPU time
// (RunSlice), as the chip's own time would spread a long move.

#include "Vozar3/Devices/IPCIDevice.h"

#include <array>
#include <cstdint>
#include <string>

class IBus;
class CIRQController;
class CNamedBlockFile;

class C53C810 : public IPCIDevice
{
public:
  using CPUTraceFn = uint32_t (*)();

  // Bytes a SCRIPTS run moves per call, in the starting write and in each later slice:
  // about what the chip moves over the PCI bus in one video line.
  static constexpr uint32_t kMoveBytesPerSlice = 8192;

  C53C810();
  ~C53C810() override;
  C53C810(const C53C810&) = delete;
  C53C810& operator=(const C53C810&) = delete;

  void Init(IBus* bus, CIRQController* irq, uint32_t irqBit);
  // The CPU's PC and LR for the log lines; both read 0 until set.
  void SetCPUTrace(CPUTraceFn getPC, CPUTraceFn getLR);

  uint8_t ReadRegister(uint32_t reg);
  void WriteRegister(uint32_t reg, uint8_t value);
  void Reset();
  // Continues a run that an earlier start left unfinished; nothing when none is.
  void RunSlice();
  // A run started and not yet finished.
  bool Running() const { return m_pending; }

  uint32_t ReadPCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset) override;
  void WritePCIConfig(int device, uint32_t reg, uint32_t width, uint32_t offset, uint32_t data) override;
  uint8_t GetPCIBase() const { return m_pciBase; }

  std::string GetDebugStatus() const;
  void SaveState(CNamedBlockFile* file) const;
  void LoadState(CNamedBlockFile* file);

  bool Halted() const { return m_halt; }

private:
  using Handler = int (C53C810::*)();

  int MoveMemory();
  int Interrupt();
  int UnknownInstruction();

  void FetchAndExecute(int* result);
  void Run();
  void SingleStep();
  bool StartRun(int instructions, bool singleStep);
  void Continue();
  // Copies what the slice's budget allows of the current move; true when it is done.
  bool ContinueMove(uint32_t& budget);
  void FinishSingleStep();
  void AssertIRQ();
  uint32_t PC() const { return m_getPC ? m_getPC() : 0; }
  uint32_t LR() const { return m_getLR ? m_getLR() : 0; }

  std::array<Handler, 256> m_handlers;
  std::array<uint8_t, 0x60> m_regs = {};
  uint32_t m_temp = 0;
  uint32_t m_dsp = 0;
  uint32_t m_dsps = 0;
  uint32_t m_dbc = 0;
  uint8_t m_dcmd = 0;
  uint8_t m_dcntl = 0;
  uint8_t m_dmode = 0;
  uint8_t m_dstat = 0;
  uint8_t m_dien = 0;
  uint8_t m_istat = 0;
  bool m_halt = false;
  // SCRIPTS run inside the register write that starts them; a move that lands on the
  // controller's own DSP or DCNTL must not start a second run inside the first.
  bool m_running = false;
  // A run in progress across slices: the instructions it may still start, the move under
  // way (DBC bytes left, DSPS and TEMP the next source and destination), and whether it
  // is a single step that ends with the single-step interrupt.
  bool m_pending = false;
  bool m_moving = false;
  bool m_singleStep = false;
  int m_instructionsLeft = 0;
  IBus* m_bus = nullptr;
  CIRQController* m_irq = nullptr;
  uint32_t m_irqBit = 0;
  uint8_t m_pciBase = 0;
  CPUTraceFn m_getPC = nullptr;
  CPUTraceFn m_getLR = nullptr;
};
