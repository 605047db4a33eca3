#pragma once
// Save-state containers on disk: their names, their "thumb.png", and deleting one with the
// plain ".st" save it replaced.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Largest "thumb.png" entry read out of a container.
constexpr uint64_t kMaxThumbnailBytes = 64ull * 1024 * 1024;
// Thumbnails wider or taller than this are refused before anything is decoded.
constexpr int kMaxThumbnailSide = 4096;

// True when the file opens and starts with the zip local-header signature.
bool IsZipFile(const std::filesystem::path& path);
// The "thumb.png" entry of a container (1 byte .. 64 MiB); output empty on any failure.
bool ReadSaveThumbnail(const std::filesystem::path& path, std::vector<uint8_t>& bytes);
// Decodes a thumbnail held in memory, reduced to maxSide pixels wide.
bool DecodeThumbnailPng(const uint8_t* bytes, size_t size, int maxSide, std::vector<uint8_t>& image, int& width,
                        int& height);

// A set name used inside save paths must be one plain file-name component.
bool IsPlainSetName(const std::string& set);
// The status text shown when a set name is refused.
std::string InvalidSetNameText(const std::string& set);
// file name begins with set + ".zst" (slot numbers may follow) or set + ".vkstate"; byte-wise.
bool IsSaveContainerPath(const std::string& fileName, const std::string& set);
// The set a container belongs to: the name before the first ".zst", else before the first
// ".vkstate"; empty when it is neither.
std::string SaveContainerSet(const std::string& fileName);

// Removes a container and, for a numbered slot (".zstN"), the legacy set + ".stN" beside it.
// False only when the container itself stayed (or the set name is refused); message then
// or when the legacy file stayed says why.
bool ManageSavesDeleteForSet(const std::filesystem::path& path, const std::string& set, std::string& message);
