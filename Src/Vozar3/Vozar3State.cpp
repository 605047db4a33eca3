// The machine's save state, NVRAM, one-line status and the raw memory dumps.

#include "Vozar3/Vozar3.h"
#include "Core/BlockFile.h"
#include "Core/Logger.h"
#include "Core/WholeFileWriter.h"
#include "Games/ROMSet.h"
#include "Network/NetBoard.h"
#include "Vozar3/DSB/DSB.h"
#include "Vozar3/DriveBoard/DriveBoard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

namespace
{
  const char* kBoardComment = "Src\\Vozar3\\Vozar3";

  bool LoadDebugEnabled()
  {
    // Only whether the variable exists matters, not its value; when it does, save and load log the
    // composed status.
    return getenv("TSLR_LOAD_DEBUG") != nullptr;
  }

  // 32-bit FNV-1a over the buffer; an empty buffer gives the offset basis 0x811C9DC5. It is used
  // here only to print short fingerprints of the net memories.
  uint32_t HashFNV1a(const uint8_t* data, size_t size)
  {
    uint32_t hash = 0x811C9DC5;
    for (size_t i = 0; i < size; i++)
      hash = (hash ^ data[i]) * 16777619u;
    return hash;
  }

  // The fixed size of the board block's data: the load reads it whole before touching
  // the board, so a truncated block changes nothing.
  constexpr size_t kBoardBlockSize = 0x840015;
}

// Writes the board block as the fixed layout LoadState reads back by offset: four port bytes at 0,
// the analog counter at 4, the CROM bank at 8, m_reserved at 12 and RAM from 16, then backup and
// security RAM, the sound-control byte and a four-byte flag; the sub-devices follow as blocks of
// their own.
void CVozar3::SaveState(CNamedBlockFile* file)
{
  file->StartBlock("Vozar 3", kBoardComment);
  uint8_t ports[4] = { m_io.Port0(), m_io.SerialByte1(), m_io.SerialByte2(), m_io.GunRegisterSelect() };
  file->WriteBytes(ports, 4);
  uint32_t analogChannel = m_io.AnalogChannelCounter();
  file->WriteBytes(&analogChannel, 4);
  file->WriteBytes(&m_cromBank, 4);
  file->WriteBytes(&m_reserved, 4);
  file->WriteBytes(m_ram, kRAMSize);
  file->WriteBytes(m_backupRAM, kBackupRAMSize);
  file->WriteBytes(m_securityRAM, kSecurityRAMSize);
  file->WriteBytes(&m_soundControl, 1);
  // The flag is stored as a four-byte 0 or 1, and LoadState reads any non-zero value as set.
  uint32_t oneShot = m_securityFirstRead ? 1 : 0;
  file->WriteBytes(&oneShot, 4);

  PowerPCSaveState(file);
  m_irq.SaveState(file);
  m_bridge.SaveState(file);
  m_scsi.SaveState(file);
  m_eeprom.SaveState(file);
  m_tileGen.SaveState(file);
  m_real3D.SaveState(file);
  m_soundBoard.SaveState(file);
  m_driveBoard->SaveState(file);
  if (m_game.encryption_key != 0)
    m_security.SaveState(file);
  m_jtag.SaveState(file);
  m_netBoard->SaveState(file);

  if (LoadDebugEnabled())
    LogInfo("%s", GetDebugStatus("save").c_str());
}

void CVozar3::LoadState(CNamedBlockFile* file)
{
  std::vector<uint8_t> block(kBoardBlockSize);
  // A missing block or a short read logs an error and returns before anything is loaded, so
  // neither the board nor any sub-device changes.
  if (file->SeekBlock("Vozar 3") != 0 || file->ReadBytes(block.data(), uint32_t(block.size())) != block.size())
  {
    LogError("Unable to load Vozar 3 core state. Save state file is corrupt.");
    return;
  }
  const uint8_t* p = block.data();
  uint32_t analogChannel;
  // Offsets match SaveState's layout: backup RAM at 0x800010, security RAM at 0x820010, the
  // sound-control byte at 0x840010 and the flag's four bytes at 0x840011, ending at 0x840015.
  memcpy(&analogChannel, p + 4, 4);
  m_io.RestoreState(p[0], p[1], p[2], p[3], analogChannel);
  uint32_t bank;
  memcpy(&bank, p + 8, 4);
  memcpy(&m_reserved, p + 12, 4);
  memcpy(m_ram, p + 16, kRAMSize);
  memcpy(m_backupRAM, p + 0x800010, kBackupRAMSize);
  memcpy(m_securityRAM, p + 0x820010, kSecurityRAMSize);
  m_soundControl = p[0x840010];
  uint32_t oneShot;
  memcpy(&oneShot, p + 0x840011, 4);
  m_securityFirstRead = oneShot != 0;
  // The bank goes through SetCROMBank, not a plain store, so whatever that call derives from the
  // bank is rebuilt from the loaded value.
  SetCROMBank(bank);

  m_real3D.LoadState(file);
  m_tileGen.LoadState(file);
  // The frame flags are reset so the next render prepares the loaded state, and no worker
  // completion from before the load counts toward the next WaitForWorkers.
  m_newFrame = true;
  m_frameInFlight = false;
  m_mainDone = m_soundDone = m_driveDone = false;
  m_real3D.ResetRendererState();

  m_eeprom.LoadState(file);
  m_scsi.LoadState(file);
  m_bridge.LoadState(file);
  m_irq.LoadState(file);
  PowerPCLoadState(file);
  // Called after both the interrupt controller and the CPU are loaded, so the line is recomputed
  // from the restored controller state on top of the restored CPU.
  m_irq.RefreshLine();
  m_soundBoard.LoadState(file);
  m_driveBoard->LoadState(file);
  m_security.LoadState(file);
  m_jtag.LoadState(file);
  m_netBoard->LoadState(file);

  if (LoadDebugEnabled())
    LogInfo("%s", GetDebugStatus("after-load").c_str());
  // The caller holds the workers for the load.
  PublishDebugStatusIfWanted(false);
}

void CVozar3::SaveNVRAM(CNamedBlockFile* file)
{
  m_eeprom.SaveState(file);
  file->StartBlock("Backup RAM", kBoardComment);
  file->WriteBytes(m_backupRAM, kBackupRAMSize);
}

void CVozar3::LoadNVRAM(CNamedBlockFile* file)
{
  // The EEPROM loads even when the backup RAM block then fails; the temporary buffer keeps backup
  // RAM unchanged when that block is missing or short.
  m_eeprom.LoadState(file);
  std::vector<uint8_t> backup(kBackupRAMSize);
  if (file->SeekBlock("Backup RAM") != 0 || file->ReadBytes(backup.data(), kBackupRAMSize) != kBackupRAMSize)
  {
    LogError("Unable to load Vozar 3 backup RAM. NVRAM file is corrupt.");
    return;
  }
  memcpy(m_backupRAM, backup.data(), kBackupRAMSize);
}

void CVozar3::ClearNVRAM()
{
  memset(m_backupRAM, 0, kBackupRAMSize);
  m_eeprom.Clear();
}

std::string CVozar3::GetDebugStatus(const char* tag)
{
  return std::string("LoadDebug ") + (tag ? tag : "?") + ComposeDebugStatus();
}

std::string CVozar3::GetPublishedDebugStatus(const char* tag)
{
  // Asks the next PublishDebugStatusIfWanted call for a fresh status and returns the last one
  // published, or an empty string before the first; a caller therefore sees the status from the
  // previous request.
  m_statusWanted.store(true, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(m_statusMutex);
  if (m_publishedStatus.empty())
    return {};
  return std::string("LoadDebug ") + (tag ? tag : "?") + m_publishedStatus;
}

void CVozar3::PublishDebugStatusIfWanted(bool holdSound)
{
  // The exchange clears the request, so several requests between frames cause a single compose; if
  // the pause below fails, that request is dropped.
  if (!m_statusWanted.exchange(false, std::memory_order_relaxed))
    return;
  // Between frames the synced workers are idle; an unsynced sound board runs on whenever
  // the audio output asks, so it is held while its state is read.
  const bool hold = holdSound && m_threadsCreated && !m_syncedSound && !m_pause;
  if (hold && !PauseThreads())
    return;
  // While the status is composed, m_pausedForStatus makes it report pause as off, since this pause
  // exists only for the status itself.
  m_pausedForStatus = hold;
  std::string status = ComposeDebugStatus();
  m_pausedForStatus = false;
  if (hold)
    ResumeThreads();
  // The mutex guards the string against GetPublishedDebugStatus reading it from another thread.
  std::lock_guard<std::mutex> lock(m_statusMutex);
  m_publishedStatus = std::move(status);
}

std::string CVozar3::ComposeDebugStatus()
{
  std::ostringstream out;
  bool driveAttached = m_driveBoard && m_driveBoard->IsAttached();
  // Bools print as 0 or 1; from pc on the stream stays in hex, so the later net hashes print in
  // hex too, and each setw pads only the field right after it.
  out << " game=" << m_game.name << " simInFlight=" << m_frameInFlight << " mt=" << m_multiThreaded
      << " gpuMt=" << m_gpuMultiThreaded << " syncSnd=" << m_syncedSound << " pause=" << (m_pause && !m_pausedForStatus) << " stop=" << m_stop
      << " ppcDone=" << m_mainDone << " sndDone=" << m_soundDone << " sndRunning=" << m_soundRunning
      << " drvDone=" << (driveAttached && m_driveDone) << std::hex << std::setfill('0') << " pc=" << std::setw(8)
      << PowerPCGetPC() << " lr=" << std::setw(8) << PowerPCGetLR() << " irqEn=" << std::setw(2)
      << unsigned(m_irq.ReadEnable()) << " irqState=" << std::setw(2) << unsigned(m_irq.ReadState());
  if (m_netBoard)
    out << " " << m_netBoard->GetDiagnostics();
  out << " " << m_scsi.GetDebugStatus();
  out << " " << m_soundBoard.GetDebugStatus();
  if (m_netRAM)
    out << " netRAM=" << HashFNV1a(m_netRAM, kNetRAMSize);
  if (m_netBuffer)
    out << " netBuf=" << HashFNV1a(m_netBuffer, kNetBufferSize);
  return out.str();
}

void CVozar3::DumpMemory()
{
  // With no memory allocated there is nothing to dump, and no threads are paused.
  if (!m_memory)
    return;
  // The dumps put the live memories into guest order in place; no worker may touch them.
  PauseThreads();
  struct Dump
  {
    const char* file;
    uint8_t* data;
    size_t size;
    bool words;
    const char* label;
  };
  // words picks a 32-bit byte swap for an entry; otherwise a 16-bit swap is used.
  const Dump dumps[] = {
    { "ram.bin", m_ram, kRAMSize, true, "RAM" },
    { "vrom.bin", m_vrom, kVROMSize, true, "VROM" },
    { "crom.bin", m_crom, kCROMSize, true, "CROM" },
    { "banked_crom.bin", m_bankedCROM, 0x7000000, true, "banked CROM" },
    { "sound_rom.bin", m_soundProgram, kSoundProgramSize, false, "sound ROM" },
    { "sample_rom.bin", m_sampleROM, 0x800000, false, "sample ROM" },
  };
  for (const Dump& dump : dumps)
  {
    CWholeFileWriter out;
    // A file that can't be opened is skipped before its memory is swapped, so that memory never
    // stays in guest order.
    if (!out.Open(dump.file))
    {
      LogError("Unable to open '%s' for writing.", dump.file);
      continue;
    }
    if (dump.words)
      ByteSwap32(dump.data, dump.size);
    else
      ByteSwap16(dump.data, dump.size);
    bool ok = out.Write(dump.data, dump.size);
    // Put the memory back: the dumps may be asked for while the board goes on.
    if (dump.words)
      ByteSwap32(dump.data, dump.size);
    else
      ByteSwap16(dump.data, dump.size);
    // Commit comes after the swap back, so a write or commit failure still leaves the memory as it
    // was; either failure logs the same error and prints no 'Wrote' line.
    ok = ok && out.Commit();
    if (!ok)
    {
      LogError("Unable to write '%s'.", dump.file);
      continue;
    }
    printf("Wrote %s to '%s'\n", dump.label, dump.file);
  }
  ResumeThreads();
}
