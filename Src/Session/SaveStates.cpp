#include "Session/SaveStates.h"

#include "CPU/PowerPC/PowerPC.h"
#include "Core/AtomicFile.h"
#include "Core/BlockFile.h"
#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "OSD/TerminationSignals.h"
#include "Session/SaveSlots.h"
#include "Vozar3/IEmulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <thread>

namespace Bridge = OSD::HostCore::Bridge;

namespace
{
  constexpr const char* kStateHeader = "Lumenforge Save State";
  constexpr const char* kNvramHeader = "Lumenforge NVRAM State";
  constexpr const char* kHeaderComment = "Lumenforge Version 0.3a-WIP";
  constexpr uint32_t kStateVersion = 6;
  constexpr uint32_t kNvramVersion = 0;
  constexpr int kThumbnailPasses = 30;
  constexpr unsigned kThumbnailWidth = 480;
  constexpr unsigned kThumbnailHeight = 360;
  constexpr unsigned kListedSlots = 16;

  SessionCaptureHooks s_capture;
  HostCoreSource s_hostCore = &Bridge::Get;

  Bridge::Result<Bridge::ApiPtr> HostCore()
  {
    return s_hostCore ? s_hostCore() : Bridge::Result<Bridge::ApiPtr>(Bridge::Failure { 6, "The host core module is not loaded." });
  }

  void RemoveFile(const std::string& path)
  {
    std::remove(path.c_str());
  }

  bool FileExists(const std::string& path)
  {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  }

  void PrintLine(const char* format, const std::string& text)
  {
    std::printf(format, text.c_str());
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void CopyText(char* out, size_t capacity, const std::string& text)
  {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }

  // A reason put into a sentence of ours: the library's reasons are whole sentences, and
  // one sentence ends with one full stop.
  std::string WithoutFullStop(std::string reason)
  {
    if (!reason.empty() && reason.back() == '.')
      reason.pop_back();
    return reason;
  }

  std::string FileName(const std::string& path)
  {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
  }

  // The folder a file is about to be written into, made when it is missing (the data
  // folder may have lost it since the start). False with the reason it cannot be made: a
  // write into it would only report the missing folder, not why it is missing.
  bool FolderReady(const std::string& path, std::string& reason)
  {
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
      return true;
    const int error = EnsureDirectory(path.substr(0, cut + 1));
    if (error == 0)
      return true;
    reason = std::strerror(error);
    return false;
  }

  // Holds the program inside an NVRAM write, its file open, until the file named in
  // TSLR_HOLD_NVRAM_WRITE exists: a test's way to have two copies' writes meet, or a signal
  // land inside the quit's writes. A variable left set by hand must not keep a player's
  // quit waiting: the hold says so on the terminal, ends at the first termination signal
  // (one that came before the hold included: a Ctrl+C that asked for the quit), and lasts
  // ten minutes at most.
  void HoldWriteForTesting(const std::string& path)
  {
    const char* release = std::getenv("TSLR_HOLD_NVRAM_WRITE");
    if (!release || !*release)
      return;
    std::fprintf(stderr,
                 "Kestrel: TSLR_HOLD_NVRAM_WRITE is set: the NVRAM write waits until '%s' exists; Ctrl+C or "
                 "SIGTERM ends the wait and the write goes on.\n",
                 release);
    std::fflush(stderr);
    LogInfo("NVRAM: the write of '%s' held until '%s' exists (TSLR_HOLD_NVRAM_WRITE).", path.c_str(), release);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!FileExists(release) && TerminationSignal() == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (const int signal = TerminationSignal(); signal != 0 && !FileExists(release))
      LogInfo("NVRAM: the hold ended by %s; writing '%s' now.", TerminationSignalName(signal), path.c_str());
  }

  // The header block's data: the version, then the game name with its NUL.
  bool WriteHeaderAndBoard(CNamedBlockFile& file, uint32_t version, const std::string& game)
  {
    file.WriteBytes(&version, sizeof(version));
    file.WriteText(game);
    return true;
  }

  bool ReadHeaderName(CNamedBlockFile& file, std::string& name)
  {
    name.clear();
    for (int i = 0; i < 1024; ++i)
    {
      char c;
      if (file.ReadBytes(&c, 1) != 1)
        return false;
      if (c == '\0')
        return true;
      name.push_back(c);
    }
    return false;
  }

  // The plain form of a slot, in file or in the bytes of a container's state: the header
  // block, then the board's blocks.
  void WriteState(IEmulator* emulator, CNamedBlockFile& file)
  {
    WriteHeaderAndBoard(file, kStateVersion, emulator->GetGame().name);
    emulator->SaveState(&file);
  }

  // False with the system's reason when the file could not be written whole; nothing is
  // then left at the path but an older file.
  bool WriteStateFile(IEmulator* emulator, const std::string& path, std::string& reason)
  {
    CNamedBlockFile file;
    if (file.OpenForWriting(path, kStateHeader, kHeaderComment) != 0)
    {
      reason = file.Error();
      return false;
    }
    WriteState(emulator, file);
    if (file.CloseFile() != 0)
    {
      reason = file.Error();
      return false;
    }
    return true;
  }

  // The state a container carries, captured in memory: no staging file that another copy
  // of the program on the same folder could meet.
  bool WriteStateBytes(IEmulator* emulator, std::vector<uint8_t>& state, std::string& reason)
  {
    CNamedBlockFile file;
    file.OpenForWriting(state, kStateHeader, kHeaderComment);
    WriteState(emulator, file);
    if (file.CloseFile() != 0)
    {
      reason = file.Error();
      return false;
    }
    return true;
  }

  // A plain state opened from a file or from a container's bytes; errors name the save
  // the user chose.
  bool ReadOpenedState(IEmulator* emulator, CNamedBlockFile& file, const char* named)
  {
    if (file.SeekBlock(kStateHeader) != 0)
    {
      LogError("'%s' does not appear to be a valid save state file.", named);
      return false;
    }
    uint32_t version = 0;
    if (file.ReadBytes(&version, sizeof(version)) != sizeof(version) || version != kStateVersion)
    {
      LogError("'%s' is incompatible with this version of Lumenforge.", named);
      return false;
    }
    // Another game's state would leave this board running the wrong program.
    const std::string& running = emulator->GetGame().name;
    std::string saved;
    if (!ReadHeaderName(file, saved) || saved != running)
    {
      LogError("'%s' was saved from '%s' and cannot be loaded into '%s'.", named, saved.c_str(), running.c_str());
      return false;
    }
    emulator->LoadState(&file);
    file.CloseFile();
    PrintLine("Loaded state from '%s'.", named);
    LogInfo("Loaded state from '%s' (PPC PC=%08X, LR=%08X).", named, PowerPCGetPC(), PowerPCGetLR());
    return true;
  }

  // TSLR_KEEP_STATE_TEMP keeps a loaded container's state as a plain file beside it, for a
  // look at what was loaded.
  void KeepLoadedState(const std::vector<uint8_t>& state)
  {
    if (!std::getenv("TSLR_KEEP_STATE_TEMP"))
      return;
    const std::string path = LoadStagingPath();
    std::string reason;
    if (!ReplaceFileAtomically(path, std::string(state.begin(), state.end()), &reason))
      LogError("HostCore: cannot write the temporary save state '%s': %s.", path.c_str(), reason.c_str());
  }
}

PendingHostCoreSaveRecord& PendingHostCoreSave()
{
  static PendingHostCoreSaveRecord record;
  return record;
}

unsigned& ThumbnailRequestCounter()
{
  static unsigned counter = 0;
  return counter;
}

void SetSessionCaptureHooks(const SessionCaptureHooks& hooks)
{
  s_capture = hooks;
}

void SetHostCoreSource(HostCoreSource source)
{
  s_hostCore = source;
}

void WriteSaveStateSlot(IEmulator* emulator)
{
  const Game& game = emulator->GetGame();
  const unsigned slot = CurrentSaveSlot();
  // The file the player's save is to become, which every failure names: the container
  // with the library, the plain file without it.
  const bool library = HostCore().Ok();
  const std::string target = library ? ContainerSlotPath(game, slot) : LegacySlotPath(game, slot);
  std::string firstFailure;
  if (!FolderReady(target, firstFailure))
  {
    LogError("Unable to save state to '%s': %s.", target.c_str(), firstFailure.c_str());
    return;
  }

  if (library)
  {
    // When the state cannot be captured, the plain file stands in for the container, and
    // when that fails too the one error names the container with the first reason.
    std::vector<uint8_t> state;
    std::string reason;
    if (!WriteStateBytes(emulator, state, reason))
    {
      firstFailure = reason;
      LogDebug("Capturing the save state failed (%s); writing the plain file.\n", reason.c_str());
    }
    else
    {
      PendingHostCoreSaveRecord& pending = PendingHostCoreSave();
      if (pending.pending)
        FlushPendingSave();
      pending.pending = true;
      pending.framesWaited = 0;
      pending.game = game.name;
      pending.containerPath = ContainerSlotPath(game, slot);
      pending.legacyPath = LegacySlotPath(game, slot);
      pending.thumbnailPath.clear();
      pending.thumbnailHold.reset();
      pending.state = std::move(state);
      if (s_capture.requestSaveThumbnail)
      {
        const unsigned request = ++ThumbnailRequestCounter();
        pending.thumbnailHold = std::make_shared<CStagingHold>();
        pending.thumbnailPath = ThumbnailPath(request);
        RemoveFile(pending.thumbnailPath);
        s_capture.requestSaveThumbnail(pending.thumbnailPath, kThumbnailWidth, kThumbnailHeight);
      }
      FinishPendingSave();
      return;
    }
  }

  const std::string path = LegacySlotPath(game, slot);
  std::string reason;
  if (!WriteStateFile(emulator, path, reason))
  {
    LogError("Unable to save state to '%s': %s.", target.c_str(), (firstFailure.empty() ? reason : firstFailure).c_str());
    return;
  }
  PrintLine("Saved state to '%s'.", path);
  LogInfo("Saved state to '%s'.", path.c_str());
}

void FinishPendingSave()
{
  PendingHostCoreSaveRecord& pending = PendingHostCoreSave();
  if (!pending.pending)
    return;
  std::vector<uint8_t> thumbnail;
  if (!pending.thumbnailPath.empty())
  {
    // The writer thread renames its finished PNG into place, so a file with bytes is whole.
    struct stat info;
    const bool ready = stat(pending.thumbnailPath.c_str(), &info) == 0 && info.st_size > 0 &&
                       ReadWholeFile(pending.thumbnailPath, thumbnail);
    if (!ready)
    {
      thumbnail.clear();
      pending.framesWaited += 1;
      if (pending.framesWaited < kThumbnailPasses)
        return;
    }
    RemoveFile(pending.thumbnailPath);
  }
  WriteHostCoreSaveState(thumbnail);
  pending = PendingHostCoreSaveRecord();
}

void FlushPendingSave()
{
  PendingHostCoreSaveRecord& pending = PendingHostCoreSave();
  if (!pending.pending)
    return;
  pending.framesWaited = kThumbnailPasses;
  FinishPendingSave();
}

void WriteHostCoreSaveState(const std::vector<uint8_t>& thumbnail)
{
  PendingHostCoreSaveRecord& pending = PendingHostCoreSave();
  Bridge::HostSaveMeta meta {};
  meta.StructSize = KestrelHostCore::kSaveMetaStructSize;
  CopyText(meta.game, sizeof(meta.game), pending.game);
  CopyText(meta.title, sizeof(meta.title), FileName(pending.containerPath));
  CopyText(meta.version, sizeof(meta.version), "0.9.9.8");

  std::string failure = "The host core module is not loaded.";
  if (auto api = HostCore(); api.Ok())
  {
    auto saved = Bridge::SaveVkState(*api, pending.containerPath, meta, pending.state, thumbnail);
    if (saved.Ok())
    {
      struct stat info;
      const size_t size = stat(pending.containerPath.c_str(), &info) == 0 ? size_t(info.st_size) : 0;
      PrintLine("Saved state to '%s'.", pending.containerPath);
      LogInfo("Saved state to '%s' (zstd container, %zu bytes from %zu, thumbnail %zu bytes).",
              pending.containerPath.c_str(), size, pending.state.size(), thumbnail.size());
      return;
    }
    failure = saved.Error().Message;
  }
  else
    failure = api.Error().Message;

  LogError("Unable to write '%s': %s. Falling back to a plain .st file.", pending.containerPath.c_str(),
           WithoutFullStop(failure).c_str());
  const std::string bytes(pending.state.begin(), pending.state.end());
  std::string reason;
  if (!ReplaceFileAtomically(pending.legacyPath, bytes, &reason))
  {
    LogError("Unable to save state to '%s' either: %s.", pending.legacyPath.c_str(), reason.c_str());
    return;
  }
  PrintLine("Saved state to '%s'.", pending.legacyPath);
  LogInfo("Saved state to '%s' (plain block file).", pending.legacyPath.c_str());
}

bool StageHostCoreSaveState(const std::filesystem::path& path, std::vector<uint8_t>& state)
{
  auto api = HostCore();
  if (!api.Ok())
  {
    LogError("HostCore: %s", api.Error().Message.c_str());
    return false;
  }
  auto loaded = Bridge::LoadVkState(*api, path);
  if (!loaded.Ok())
  {
    LogError("HostCore: cannot load '%s': %s", path.string().c_str(), loaded.Error().Message.c_str());
    return false;
  }
  state = std::move(loaded->State);
  return true;
}

bool ReadStateFile(IEmulator* emulator, const std::string& path)
{
  CNamedBlockFile file;
  if (file.OpenForReading(path) != 0)
  {
    LogError("Unable to load state from '%s'.", path.c_str());
    return false;
  }
  return ReadOpenedState(emulator, file, path.c_str());
}

void LoadStateSlot(IEmulator* emulator, std::string path)
{
  FlushPendingSave();
  const Game& game = emulator->GetGame();
  if (path.empty() && !SaveSlotExists(game, CurrentSaveSlot()))
  {
    const unsigned newest = FindHighestUsedSlot(game);
    if (newest == 0)
    {
      LogError("No save state in slot %u for '%s'.", CurrentSaveSlot(), game.name.c_str());
      return;
    }
    LogInfo("Save slot %u is empty; loading the newest save in slot %u.", CurrentSaveSlot(), newest);
    std::printf("Save slot: %u\n", newest);
    std::fflush(stdout);
    CurrentSaveSlot() = newest;
  }

  // A container's state is read from memory; errors name the container.
  std::vector<uint8_t> state;
  bool staged = false;
  if (!path.empty())
  {
    if (FileExists(path))
      staged = StageHostCoreSaveState(path, state);
  }
  else
  {
    const std::string container = ContainerSlotPath(game, CurrentSaveSlot());
    if (FileExists(container) && StageHostCoreSaveState(container, state))
    {
      staged = true;
      path = container;
    }
  }
  if (!staged)
  {
    ReadStateFile(emulator, path.empty() ? LegacySlotPath(game, CurrentSaveSlot()) : path);
    return;
  }
  KeepLoadedState(state);
  CNamedBlockFile file;
  file.OpenForReading(state);
  ReadOpenedState(emulator, file, path.c_str());
}

bool ReadNvramFile(IEmulator* emulator)
{
  const std::string path = NvramFilePath(emulator->GetGame());
  CNamedBlockFile file;
  if (file.OpenForReading(path) != 0)
    return false;  // a game's first run
  if (file.SeekBlock(kNvramHeader) != 0)
  {
    LogError("'%s' does not appear to be a valid NVRAM file.", path.c_str());
    return false;
  }
  uint32_t version = 1;
  if (file.ReadBytes(&version, sizeof(version)) != sizeof(version) || version != kNvramVersion)
  {
    LogError("'%s' is incompatible with this version of Lumenforge.", path.c_str());
    return false;
  }
  emulator->LoadNVRAM(&file);
  file.CloseFile();
  LogInfo("Loaded NVRAM from '%s'.", path.c_str());
  return true;
}

bool WriteNvramFile(IEmulator* emulator)
{
  const std::string path = NvramFilePath(emulator->GetGame());
  // The system's reason, not a guess: a missing folder is only one of the causes.
  std::string reason;
  if (!FolderReady(path, reason))
  {
    LogError("Unable to save NVRAM to '%s': %s.", path.c_str(), reason.c_str());
    return false;
  }
  CNamedBlockFile file;
  if (file.OpenForWriting(path, kNvramHeader, kHeaderComment) != 0)
  {
    LogError("Unable to save NVRAM to '%s': %s.", path.c_str(), file.Error().c_str());
    return false;
  }
  WriteHeaderAndBoard(file, kNvramVersion, emulator->GetGame().name);
  HoldWriteForTesting(path);
  emulator->SaveNVRAM(&file);
  if (file.CloseFile() != 0)
  {
    LogError("Unable to save NVRAM to '%s': %s.", path.c_str(), file.Error().c_str());
    return false;
  }
  LogInfo("Saved NVRAM to '%s'.", path.c_str());
  return true;
}

void TakeScreenshot()
{
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  const std::string path = ScreenshotPath(local);
  // A folder that cannot be made is reported with its own reason; the picture's write
  // would only find the folder missing.
  std::string reason;
  if (!FolderReady(path, reason))
    ReportScreenshot(path, false, reason);
  else if (s_capture.requestScreenshot)
    s_capture.requestScreenshot(path);
  else
    ReportScreenshot(path, false);
}

void ReportScreenshot(const std::string& path, bool written, const std::string& reason)
{
  // One call writes the whole line, so a line from the writer thread is never split.
  const std::string named = reason.empty() ? path : path + ": " + reason;
  const std::string line = (written ? "Screenshot created: " + path : "Screenshot not created: " + named) + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  if (!written)
    LogError("Screenshot not created: %s", named.c_str());
}

std::vector<OverlaySaveSlot> ListOverlaySaveSlots(IEmulator* emulator)
{
  const Game& game = emulator->GetGame();
  const int64_t now = CurrentFileTime();
  std::vector<OverlaySaveSlot> slots;
  slots.reserve(kListedSlots);
  for (unsigned slot = 1; slot <= kListedSlots; ++slot)
  {
    OverlaySaveSlot entry;
    entry.slot = slot;
    const std::string legacy = LegacySlotPath(game, slot);
    const std::string container = ContainerSlotPath(game, slot);
    const bool legacyExists = FileExists(legacy);
    std::string path;
    if (FileExists(container))
    {
      path = container;
      entry.exists = true;
    }
    else
    {
      path = legacy;
      entry.exists = legacyExists;
    }
    entry.path = path;
    entry.isCurrent = slot == CurrentSaveSlot();
    int64_t written = 0;
    if (entry.exists && FileTimeOf(path, written))
    {
      entry.lastWriteTime = written;
      entry.ageSeconds = std::max(0.0, double(now - written) / 1e7);
    }
    slots.push_back(std::move(entry));
  }
  return slots;
}
