#pragma once
// Save-state containers: a zip archive holding "meta.json" (deflated), "core.zst"
// (stored, one zstd frame) and "thumb.png" (stored, when there is a thumbnail).
// Every operation is a free function over files and keeps nothing between calls.

#include "HostCoreApi.h"
#include "SaveMetaDocument.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace KestrelHostCore::VkState
{
  struct SaveListEntry
  {
    HostSaveMeta Meta;
    std::string Path;
    std::vector<uint8_t> Thumbnail;
  };

  // Writes through a temporary file that replaces the container only once complete;
  // stores FileSize, RawSize and ThumbSize into meta.
  void Save(const std::string& path, HostSaveMeta& meta, std::span<const uint8_t> state, std::span<const uint8_t> thumbnail);

  // True when the raw state is in destination; false when it does not fit, written
  // then holding the size needed (checked against the frame before it is reported).
  bool TryLoadCore(const std::string& path, HostSaveMeta& meta, std::span<uint8_t> destination, uint64_t& written);

  bool IsZip(const std::string& path);
  void Rename(const std::string& path, const std::string& newTitle);
  void ConvertLegacy(const std::string& legacyPath, const std::string& containerPath, HostSaveMeta& meta);
  std::vector<SaveListEntry> List(const std::string& folder);
  std::vector<std::string> EnumerateContainers(const std::string& folder);

  SaveMetaDocument ToDocument(const HostSaveMeta& meta);
  std::string ReadGameNameFromPath(const std::string& path);
  void SetString(HostSaveMeta& meta, const std::string& key, const std::string& text);
  std::string ReadString(const HostSaveMeta& meta, const std::string& key);
}
