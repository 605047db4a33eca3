/*
 * Runs a drive board's Z80 program frame by frame and passes bytes between it and the main board.
 * The main board calls Write, which queues each changed command under a mutex, and Read, which
 * returns the status the program last set. RunFrame takes one queued command, then runs the Z80
 * for a frame's worth of cycles, firing an NMI each time the CTC channel 1 period runs out while
 * that timer is enabled. Init or InitUnconnected must run before Reset and RunFrame. SaveState and
 * LoadState must keep the same field order.
 */
#include "Vozar3/DriveBoard/DriveBoard.h"

#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Inputs/Input.h"

#include <algorithm>
#include <cstring>

namespace
{
  constexpr const char* kBlockName = "DriveBoard.2";
  constexpr const char* kZ80BlockName = "DriveBoard Z80";
  constexpr const char* kBlockComment = "Src/Vozar3/DriveBoard/DriveBoard";
  constexpr double kFrameRate = 57.52416;

  // ready, timer enabled, INT request, current command, status, then the countdown.
  constexpr uint32_t kFlagBytes = 5;

  const char* EnabledText(bool active) { return active ? "enabled" : "disabled"; }
}

CDriveBoard::CDriveBoard(const Util::Config::Node& config)
  : m_config(config)
{
  LogDebug("Built Drive Board\n");
}

CDriveBoard::~CDriveBoard()
{
  LogDebug("Destroyed Drive Board\n");
}

uint8_t CDriveBoard::Read8(uint32_t address)
{
  address &= 0xFFFF;
  // ROM answers below kROMSize and RAM answers from 0xE000 up through address & 0x1FFF. Everything
  // else reads 0xFF.
  if (address < kROMSize)
    return m_rom ? m_rom[address] : 0xFF;
  if (address >= 0xE000 && !m_ram.empty())
    return m_ram[address & 0x1FFF];
  return 0xFF;
}

void CDriveBoard::Write8(uint32_t address, uint8_t value)
{
  address &= 0xFFFF;
  if (address >= 0xE000 && !m_ram.empty())
    m_ram[address & 0x1FFF] = value;
}

void CDriveBoard::IOWrite8(uint32_t port, uint8_t value)
{
  port &= 0xFF;
  // Only ports 0x10-0x13 reach the CTC, as channel port & 3. A write to channel 1 is what starts
  // or stops the NMI timer.
  if (port < 0x10 || port > 0x13)
    return;
  m_ctc.Write(int(port & 3), value);
  if (port != 0x11)
    return;
  if (m_ctc.IsRunning(1))
  {
    m_timerEnabled = true;
    ReloadTimer();
  }
  else
    m_timerEnabled = false;
}

void CDriveBoard::ReloadTimer()
{
  // A channel without a rate (a falling-edge counter, or a chain that yields nothing)
  // cannot time anything: the NMI stays off rather than firing every slice.
  uint32_t period = m_ctc.GetPeriod(1, TimerClock());
  if (period == 0)
  {
    m_timerEnabled = false;
    m_timerCountdown = 0;
    return;
  }
  m_timerCountdown = int32_t(period);
}

void CDriveBoard::SendForceFeedback(CInput* input, int32_t id, float force)
{
  if (input)
    input->SendForceFeedbackCmd(ForceFeedbackCmd{ id, force });
}

void CDriveBoard::LogUnhandledInput(uint32_t port)
{
  LogDebug("Unhandled Z80 input on port %u (at PC = %04X)\n", port, m_z80.GetPC());
}

void CDriveBoard::LogUnhandledOutput(uint32_t port, uint8_t)
{
  LogDebug("Unhandled Z80 output on port %u (at PC = %04X)\n", port, m_z80.GetPC());
}

void CDriveBoard::GetDIPSwitches(uint8_t& bank1, uint8_t& bank2) const
{
  bank1 = m_dip1;
  bank2 = m_dip2;
}

void CDriveBoard::SetDIPSwitches(uint8_t bank1, uint8_t bank2)
{
  m_dip1 = bank1;
  m_dip2 = bank2;
}

int CDriveBoard::GetSteeringStrength() const
{
  // Bits 2-4 of bank 1 hold 8 minus the strength. For 0x0F: (0x0F >> 2) & 7 = 3, 3 ^ 7 = 4, plus 1
  // gives strength 5.
  return (((m_dip1 >> 2) & 7) ^ 7) + 1;
}

void CDriveBoard::SetSteeringStrength(int strength)
{
  // Strength 5 writes (8 - 5) & 7 = 3 into bits 2-4 and keeps the other bits. Strengths 1 to 8
  // read back unchanged; others wrap through & 7.
  m_dip1 = uint8_t((m_dip1 & ~0x1C) | (((8 - strength) & 7) << 2));
}

int CDriveBoard::Init(const uint8_t* rom)
{
  if (!rom)
    return LogError("Internal error: no drive board ROM supplied.");
  // The ROM is kept by pointer, not copied, so the caller's buffer must outlive the board.
  m_rom = rom;
  try
  {
    m_ram.assign(kRAMSize, 0);
  }
  catch (const std::bad_alloc&)
  {
    return LogError("Insufficient memory for drive board (needs %1.1f MB).", 0.0078125);
  }
  m_z80.Init(this, nullptr);
  m_attached = true;
  return 0;
}

int CDriveBoard::InitUnconnected()
{
  if (m_fallbackROM.empty())
  {
    try
    {
      m_fallbackROM.assign(kROMSize, 0xFF);
    }
    catch (const std::bad_alloc&)
    {
      return LogError("Insufficient memory for drive board.");
    }
  }
  int result = Init(m_fallbackROM.data());
  // Cleared after Init so that Reset does not re-enable a board running the all-0xFF ROM. The
  // board owns that ROM, and it is built only once.
  m_attached = false;
  return result;
}

void CDriveBoard::AttachInputs(CInputs* inputs, uint32_t inputFlags)
{
  m_inputs = inputs;
  m_inputFlags = inputFlags;
  LogDebug("DriveBoard attached inputs\n");
}

void CDriveBoard::AttachOutputs(COutputs* outputs)
{
  m_outputs = outputs;
  LogDebug("DriveBoard attached outputs\n");
}

void CDriveBoard::Reset()
{
  SetReady(false);
  m_intRequest = false;
  m_timerEnabled = false;
  m_currentCommand = 0;
  SetStatus(0);
  m_startupFrames.store(0, std::memory_order_relaxed);
  m_queryMode = 0;
  {
    // Write and RunFrame share the queue under this mutex. After the reset, the first command
    // written is queued unless it is 0.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.Clear();
    m_lastWritten = 0;
  }
  m_z80.Reset();
  m_ctc.Reset();
  // Steering strength is reloaded from the config on every reset (5 when unset), overwriting bits
  // 2-4 of bank 1.
  SetSteeringStrength(int(m_config["ForceFeedbackStrength"].ReadAsOr<unsigned>(5)));
  // A board that was never attached stays disabled across Reset once Disable has run.
  if (m_attached)
    m_disabled = false;
}

void CDriveBoard::Disable()
{
  m_disabled = true;
}

uint8_t CDriveBoard::Read()
{
  return IsInactive() ? 0xFF : m_status.load(std::memory_order_relaxed);
}

void CDriveBoard::Write(uint8_t data)
{
  std::lock_guard<std::mutex> lock(m_queueMutex);
  // The main board writes its command every frame; the program sees each new one once.
  if (data == m_lastWritten)
    return;
  m_queue.Push(data);
  m_lastWritten = data;
}

size_t CDriveBoard::QueuedCommands()
{
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_queue.Size();
}

void CDriveBoard::RunFrame()
{
  if (IsInactive())
    return;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // At most one command is taken per frame, so a burst of commands drains one per frame.
    if (!m_queue.Empty())
      m_currentCommand = m_queue.Pop();
  }

  // Example: a TimerClock() of 4000000 gives 69535 cycles per frame.
  int remaining = int(double(TimerClock()) / kFrameRate);
  while (remaining > 0)
  {
    // A countdown already spent here comes only from a loaded state: fire and reload, so
    // that every slice runs at least one instruction.
    if (m_timerEnabled && m_timerCountdown <= 0)
    {
      m_z80.TriggerNMI();
      ReloadTimer();
    }
    // Slices end at the timer boundary so that the NMI comes where the period runs out.
    int slice = m_timerEnabled ? std::min(m_timerCountdown, remaining) : remaining;
    int used = m_z80.Run(slice);
    if (m_timerEnabled)
      m_timerCountdown -= used;
    remaining -= used;
    if (m_timerEnabled && m_timerCountdown <= 0)
    {
      m_z80.TriggerNMI();
      // An overrun is not carried into the next period.
      ReloadTimer();
    }
    // INT is asserted again after every slice for as long as the request stays set.
    if (m_intRequest)
      m_z80.SetINT(1);
  }
}

void CDriveBoard::SaveState(CNamedBlockFile* file)
{
  file->StartBlock(kBlockName, kBlockComment);
  bool active = !IsInactive();
  // Layout: active flag, simulated flag, RAM, the five flag bytes, the countdown as four
  // little-endian bytes, the CTC, then the Z80's own block. Inactive or simulated boards stop
  // after their flags.
  file->WriteFlag(active);
  if (!active)
    return;
  file->WriteFlag(m_simulated);
  if (m_simulated)
    return;
  file->WriteBytes(m_ram.data(), kRAMSize);
  uint8_t flags[kFlagBytes] = { uint8_t(IsReady()), uint8_t(m_timerEnabled), uint8_t(m_intRequest), m_currentCommand,
                                m_status.load(std::memory_order_relaxed) };
  file->WriteBytes(flags, sizeof(flags));
  uint32_t countdown = uint32_t(m_timerCountdown);
  // Writing byte by byte, lowest byte first, keeps the file independent of host byte order.
  // LoadState reassembles the value the same way.
  uint8_t le[4] = { uint8_t(countdown), uint8_t(countdown >> 8), uint8_t(countdown >> 16), uint8_t(countdown >> 24) };
  file->WriteBytes(le, sizeof(le));
  m_ctc.SaveState(file);
  m_z80.SaveState(file, kZ80BlockName);
}

void CDriveBoard::LoadState(CNamedBlockFile* file)
{
  auto corrupt = [this]() {
    LogError("Unable to load base drive board state. Save state file is corrupt.");
    Disable();
  };
  if (file->SeekBlock(kBlockName) != 0)
  {
    corrupt();
    return;
  }
  const bool sessionActive = !IsInactive();

  bool savedActive = false;
  bool savedSimulated = false;
  if (file->ReadFlag(&savedActive) != 1)
  {
    corrupt();
    return;
  }
  if (savedActive)
  {
    if (file->ReadFlag(&savedSimulated) != 1)
    {
      corrupt();
      return;
    }
    if (!savedSimulated)
    {
      // Read the whole record before touching anything, so that a short block changes nothing.
      std::vector<uint8_t> ram(kRAMSize);
      uint8_t flags[kFlagBytes];
      uint8_t le[4];
      uint8_t ctc[Z80CTC::kStateSize];
      if (file->ReadBytes(ram.data(), kRAMSize) != kRAMSize || file->ReadBytes(flags, kFlagBytes) != kFlagBytes ||
          file->ReadBytes(le, 4) != 4 || file->ReadBytes(ctc, Z80CTC::kStateSize) != Z80CTC::kStateSize)
      {
        corrupt();
        return;
      }
      // RAM is restored only when Init has sized it; the other fields are applied either way.
      if (m_ram.size() == kRAMSize)
        std::memcpy(m_ram.data(), ram.data(), kRAMSize);
      SetReady(flags[0] != 0);
      m_timerEnabled = flags[1] != 0;
      m_intRequest = flags[2] != 0;
      m_currentCommand = flags[3];
      SetStatus(flags[4]);
      {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.Clear();
        // Matching m_lastWritten to the restored command keeps the main board's next repeat of it
        // from being queued again.
        m_lastWritten = m_currentCommand;
      }
      m_timerCountdown = int32_t(uint32_t(le[0]) | uint32_t(le[1]) << 8 | uint32_t(le[2]) << 16 | uint32_t(le[3]) << 24);
      m_ctc.Deserialize(ctc);
      // The Z80 is read from its own named block after the CTC bytes.
      m_z80.LoadState(file, kZ80BlockName);
    }
  }

  // The simulated flag is only saved by an active board; an inactive save matches any
  // inactive session.
  bool matches = savedActive == sessionActive && (!savedActive || savedSimulated == m_simulated);
  // The record is applied before this check, so a mismatching board takes the loaded state and is
  // then disabled.
  if (matches)
    return;
  Disable();
  LogError("Drive board halted: the save state was recorded with it %s, this session started with it %s. Force "
           "feedback and wheel vibration stay off for this session - start a new game, or load a state saved with the "
           "same Force feedback setting.",
           EnabledText(savedActive), EnabledText(sessionActive));
}
