#pragma once
// Box-art covers: one decode and upload per set, remembered (also as "no cover") until the
// settings window shuts down, and the short descriptions the preview pane shows with them.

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

// Covers of one folder ("<key>.webp"), each tried once.
class CCoverCache
{
public:
  // Null when there is no Vulkan host: the picture is decoded and dropped.
  using Uploader = std::function<CoverUploadResult(const uint8_t* rgba, int width, int height)>;
  using Releaser = std::function<void(ImTextureID)>;

  explicit CCoverCache(std::filesystem::path folder) : m_folder(std::move(folder)) {}

  CoverTexture Load(const std::string& key, const Uploader& upload);
  // Gives every texture back and forgets every key, so the next Load tries again.
  void ReleaseAll(const Releaser& release);
  size_t Size() const { return m_entries.size(); }
  const std::filesystem::path& Folder() const { return m_folder; }
  std::filesystem::path CoverPath(const std::string& key) const { return m_folder / (key + ".webp"); }

private:
  std::filesystem::path m_folder;
  std::map<std::string, CoverTexture> m_entries;
};

// The process's covers, from Data/Assets/Boxarts, uploaded through the settings window's host.
CoverTexture LoadCoverTexture(const std::string& key);
// Releases the process's covers through the host (settings window shutdown).
void FreeCoverTextures();
// Counts and logs the cover files once per process.
void CountBoxarts();
// The top-level regular "*.webp" files of a folder (extension case-sensitive); false with
// the system's text when the folder cannot be read.
bool CountCoverFiles(const std::filesystem::path& folder, size_t& count, std::string& error);

// The English description of a set, null when the table has none.
const char* GameDescription(const std::string& set);
