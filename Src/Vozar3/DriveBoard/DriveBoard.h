#pragma once
// The base of the cabinet's drive and force-feedback boards: a Z80 at 8 MHz with its
// program ROM, 8 KB of RAM and a counter/timer whose channel 1 times the NMI, a one-byte
// command channel from the main board behind a short queue, a status byte back, DIP
// switches holding the steering strength, and the save block. The subclasses turn what
// their program writes into force feedback or output signals; the base sends neither.
// An unconnected board (no program) is the plain base, never run.

#include "CPU/Bus.h"
#include "CPU/Z80/Z80.h"
#include "Vozar3/DriveBoard/DriveBoardCommandQueue.h"
#include "Vozar3/DriveBoard/Z80CTC.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Util { namespace Config { class Node; } }
class CNamedBlockFile;
class CInput;
class CInputs;
class COutputs;

class CDriveBoard : public IBus
{
public:
  static constexpr uint32_t kRAMSize = 8192;
  static constexpr uint32_t kROMSize = 0x9000;
  // trunc(8,000,000 / 57.52416): the cycles of one emulated frame.
  static constexpr int kFrameCycles = 139072;

  explicit CDriveBoard(const Util::Config::Node& config);
  ~CDriveBoard() override;
  CDriveBoard(const CDriveBoard&) = delete;
  CDriveBoard& operator=(const CDriveBoard&) = delete;

  // The Z80's bus.
  uint8_t Read8(uint32_t address) override;
  void Write8(uint32_t address, uint8_t value) override;
  void IOWrite8(uint32_t port, uint8_t value) override;

  virtual int GetType() const { return 0; }
  virtual bool IsAttached() const { return m_attached; }
  virtual bool IsSimulated() const { return m_simulated; }
  bool IsInactive() const { return !m_attached || m_disabled; }

  virtual uint8_t GetDIPSwitch() const { return m_dip1; }
  virtual void GetDIPSwitches(uint8_t& bank1, uint8_t& bank2) const;
  virtual void SetDIPSwitch(uint8_t bank1) { m_dip1 = bank1; }
  virtual void SetDIPSwitches(uint8_t bank1, uint8_t bank2);
  // 1 (weakest) to 8, kept inverted in bits 2-4 of bank 1.
  virtual int GetSteeringStrength() const;
  virtual void SetSteeringStrength(int strength);
  virtual CZ80Cpu* GetZ80() { return &m_z80; }

  virtual void SaveState(CNamedBlockFile* file);
  virtual void LoadState(CNamedBlockFile* file);

  // The program must cover 0x0000-0x8FFF; the board keeps the pointer, not a copy.
  virtual int Init(const uint8_t* rom);
  int InitUnconnected();
  virtual void AttachInputs(CInputs* inputs, uint32_t inputFlags);
  virtual void AttachOutputs(COutputs* outputs);
  virtual void Reset();
  // From the main board's thread; Read takes no lock.
  virtual uint8_t Read();
  virtual void Write(uint8_t data);
  virtual void RunFrame();
  // Inactive until the next Reset.
  virtual void Disable();

  // For tests and tools.
  bool IsReady() const { return m_ready.load(std::memory_order_relaxed); }
  bool IsTimerEnabled() const { return m_timerEnabled; }
  int32_t GetTimerCountdown() const { return m_timerCountdown; }
  uint8_t GetCurrentCommand() const { return m_currentCommand; }
  const Z80CTC& GetCTC() const { return m_ctc; }
  const uint8_t* GetRAM() const { return m_ram.data(); }
  size_t QueuedCommands();

protected:
  // The whole-MHz clock in Hz, which the counter/timer counts from.
  uint32_t TimerClock() const { return uint32_t(m_clockMHz) * 1000000u; }
  void SetStatus(uint8_t value) { m_status.store(value, std::memory_order_relaxed); }
  void SetReady(bool ready) { m_ready.store(ready, std::memory_order_relaxed); }
  // Channel 1's period in cycles, or the timer switched off when it has no rate.
  void ReloadTimer();
  // Nothing when the input is missing (no inputs attached).
  static void SendForceFeedback(CInput* input, int32_t id, float force);
  // A signed motor byte as a force: 127 and -128 are the full force either way.
  static float ConstantForce(int8_t value) { return value >= 0 ? float(value) / 127.0f : float(value) / 128.0f; }
  void LogUnhandledInput(uint32_t port);
  void LogUnhandledOutput(uint32_t port, uint8_t value);

  const Util::Config::Node& m_config;
  bool m_attached = false;
  bool m_disabled = true;
  bool m_simulated = false;
  std::atomic<bool> m_ready{ false };
  bool m_intRequest = false;
  bool m_timerEnabled = false;
  uint8_t m_currentCommand = 0;
  std::atomic<uint8_t> m_status{ 0 };

  std::mutex m_queueMutex;
  DriveBoardCommandQueue m_queue;
  uint8_t m_lastWritten = 0;

  uint8_t m_dip1 = 0;
  uint8_t m_dip2 = 0;
  // Counted by a simulated board's frames on the board thread, read by Read on the main one.
  std::atomic<uint8_t> m_startupFrames{ 0 };
  uint8_t m_queryCounter = 0;
  uint8_t m_queryMode = 0;

  const uint8_t* m_rom = nullptr;
  std::vector<uint8_t> m_ram;
  std::vector<uint8_t> m_fallbackROM;
  CZ80Cpu m_z80;
  float m_clockMHz = 8.0f;
  Z80CTC m_ctc;
  int32_t m_timerCountdown = 0;

  CInputs* m_inputs = nullptr;
  uint32_t m_inputFlags = 0;
  COutputs* m_outputs = nullptr;
};
