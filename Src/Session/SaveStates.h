#pragma once
// Quick saves and loads of the running board, NVRAM files and screenshots. A save with
// the host-core library is captured at once into memory and completed as a container in
// a later pass, when the presenter has written its thumbnail; without the library (or
// when it fails) the slot is a plain ".st" block file.

#include "Core/HostCoreClient.h"
#include "Session/SaveSlots.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IEmulator;

struct PendingHostCoreSaveRecord
{
  bool pending = false;
  int framesWaited = 0;
  std::string game;
  std::string containerPath;
  std::string legacyPath;
  std::string thumbnailPath;
  std::shared_ptr<CStagingHold> thumbnailHold;  // while the thumbnail file may be there
  std::vector<uint8_t> state;
};

// The one save waiting for its thumbnail (process-wide).
PendingHostCoreSaveRecord& PendingHostCoreSave();
unsigned& ThumbnailRequestCounter();

struct OverlaySaveSlot
{
  uint32_t slot = 0;
  bool exists = false;
  bool isCurrent = false;
  double ageSeconds = 0.0;
  std::filesystem::path path;
  int64_t lastWriteTime = 0;
};

struct OverlaySlotCallbacks
{
  std::function<std::vector<OverlaySaveSlot>()> list;
  std::function<void(unsigned slot, bool save)> use;
};

// What the flows need of the game presenter; the run loop installs them while it has one.
struct SessionCaptureHooks
{
  void (*requestSaveThumbnail)(const std::string& path, unsigned width, unsigned height) = nullptr;
  void (*requestScreenshot)(const std::string& path) = nullptr;
};
void SetSessionCaptureHooks(const SessionCaptureHooks& hooks);

// The host-core library the flows use; the library beside the executable unless a test
// gives another binding (or none).
using HostCoreSource = OSD::HostCore::Bridge::Result<OSD::HostCore::Bridge::ApiPtr> (*)();
void SetHostCoreSource(HostCoreSource source);

void WriteSaveStateSlot(IEmulator* emulator);
void FinishPendingSave();
// Completes a pending save now, with the thumbnail when it is already there.
void FlushPendingSave();
void WriteHostCoreSaveState(const std::vector<uint8_t>& thumbnail);
void LoadStateSlot(IEmulator* emulator, std::string path);
// The state a container (or a plain file the library takes as one) carries, in memory.
bool StageHostCoreSaveState(const std::filesystem::path& path, std::vector<uint8_t>& state);
bool ReadStateFile(IEmulator* emulator, const std::string& path);

bool ReadNvramFile(IEmulator* emulator);
bool WriteNvramFile(IEmulator* emulator);

// Asks the game presenter for a screenshot of the next composed frame; the line that
// names the file comes when it has been written (ReportScreenshot).
void TakeScreenshot();
// "Screenshot created: " with the file's name once it is written, and otherwise a line
// that says it was not; safe on the presenter's writer thread.
// A reason (why the file could not be written) goes into both lines.
void ReportScreenshot(const std::string& path, bool written, const std::string& reason = std::string());

std::vector<OverlaySaveSlot> ListOverlaySaveSlots(IEmulator* emulator);
