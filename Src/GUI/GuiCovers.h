#pragma once
// Box-art covers: one decode and upload per set, remembered (also as "no cover") until the
// settings window shuts down, and the short descriptions the preview pane shows with them.
// The textures share the window's texture budget with the save cards: when an upload finds
// no room, the covers shown least recently give theirs back, and a cover that still found
// none is tried again a little later rather than remembered as missing.

#include "GUI/SettingsWindowBackend.h"

#include <imgui.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

// Widest cover kept; larger pictures are reduced before upload.
constexpr int kCoverMaxWidth = 384;

struct CoverTexture
{
  ImTextureID texture = ImTextureID();
  int width = 0;
  int height = 0;
};

// Covers of one folder ("<key>.webp"), each tried once (but for want of room).
class CCoverCache
{
public:
  // Null when there is no Vulkan host: the picture is decoded and dropped.
  using Uploader = std::function<CoverUploadResult(const uint8_t* rgba, int width, int height)>;
  using Releaser = std::function<void(ImTextureID)>;

  // Frames a cover that found no room waits before it is tried again.
  static constexpr uint64_t kRetryFrames = 30;

  explicit CCoverCache(std::filesystem::path folder) : m_folder(std::move(folder)) {}

  // frame: the frame that shows the cover (covers shown in it are never given back to make
  // room, since its draw list may hold them); 0 counts each call as a frame of its own.
  // Without a releaser nothing is given back.
  CoverTexture Load(const std::string& key, const Uploader& upload, const Releaser& release = {}, uint64_t frame = 0);
  // Gives every texture back and forgets every key, so the next Load tries again.
  void ReleaseAll(const Releaser& release);
  size_t Size() const { return m_entries.size(); }
  size_t TextureCount() const;
  const std::filesystem::path& Folder() const { return m_folder; }
  std::filesystem::path CoverPath(const std::string& key) const { return m_folder / (key + ".webp"); }

private:
  struct Entry
  {
    CoverTexture cover;
    uint64_t lastShown = 0;  // use stamp, for the least recently shown
    uint64_t shownFrame = 0;
    bool awaitingRoom = false;
    uint64_t retryFrame = 0;
  };

  void Attempt(const std::string& key, Entry& entry, const Uploader& upload, const Releaser& release, uint64_t frame);
  // Gives back the texture of the cover shown least recently (not in this frame); false
  // when there is none.
  bool EvictOne(const std::string& keep, const Releaser& release, uint64_t frame);

  std::filesystem::path m_folder;
  std::map<std::string, Entry> m_entries;
  uint64_t m_uses = 0;
  uint64_t m_frames = 0;
};

// The process's covers, from Data/Assets/Boxarts, uploaded through the settings window's host.
CoverTexture LoadCoverTexture(const std::string& key);
// Releases the process's covers through the host (settings window shutdown).
void FreeCoverTextures();
// Counts and logs the cover files once per process.
void CountBoxarts();
// Makes the optional cover folder when it is missing (a note when it cannot be made), then
// counts and logs its cover files.
void ReportCoverFolder(const std::filesystem::path& folder);
// The top-level regular "*.webp" files of a folder (extension case-sensitive); false with
// the system's text when the folder cannot be read.
bool CountCoverFiles(const std::filesystem::path& folder, size_t& count, std::string& error);

// The English description of a set, null when the table has none.
const char* GameDescription(const std::string& set);
