/*
 * Handles save containers on disk by file name: which set a name belongs to, whether a set name is
 * one plain component, and reading and size-checking the "thumb.png" entry of a zip container
 * before it is decoded. Deleting checks the set name and removes the container. For a numbered
 * ".zstN" slot it then removes the same set's legacy ".stN" beside it, and a failure there is
 * reported in the message without failing the call.
 */
#include "GUI/GuiSaveFiles.h"

#include "Core/Logger.h"
#include "GUI/GuiImageDecode.h"
#include "GUI/GuiTexts.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

bool IsZipFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  // A file shorter than four bytes fails the read and counts as not a zip.
  if (!in || !in.read(magic, 4))
    return false;
  return magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

bool ReadSaveThumbnail(const std::filesystem::path& path, std::vector<uint8_t>& bytes)
{
  bytes.clear();
  if (!IsZipFile(path))
    return false;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip)
    return false;
  bool ok = false;
  unz_file_info64 info{};
  // The 1 asks minizip for a case-sensitive name match; an empty entry or one above
  // kMaxThumbnailBytes is refused before any buffer is sized.
  if (unzLocateFile(zip, "thumb.png", 1) == UNZ_OK &&
      unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
      info.uncompressed_size >= 1 && info.uncompressed_size <= kMaxThumbnailBytes &&
      unzOpenCurrentFile(zip) == UNZ_OK)
  {
    bytes.resize(static_cast<size_t>(info.uncompressed_size));
    size_t got = 0;
    // unzReadCurrentFile may return fewer bytes than asked, so the read loops; 0 at the end or a
    // negative error stops it with got below the size.
    while (got < bytes.size())
    {
      const int n = unzReadCurrentFile(zip, bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
      if (n <= 0)
        break;
      got += static_cast<size_t>(n);
    }
    // A stored size that understates the data is a broken entry too.
    char extra = 0;
    ok = got == bytes.size() && unzReadCurrentFile(zip, &extra, 1) == 0;
    // A failing close, where minizip reports a checksum mismatch, also fails the read.
    if (unzCloseCurrentFile(zip) != UNZ_OK)
      ok = false;
  }
  unzClose(zip);
  if (!ok)
    bytes.clear();
  return ok;
}

bool DecodeThumbnailPng(const uint8_t* bytes, size_t size, int maxSide, std::vector<uint8_t>& image, int& width,
                        int& height)
{
  if (!bytes || size == 0)
    return false;
  // The header decides before the decoder allocates what a hostile file asks for.
  int w = 0;
  int h = 0;
  if (!PeekImageSize(bytes, size, w, h) || w > kMaxThumbnailSide || h > kMaxThumbnailSide)
    return false;
  return DecodeImageMemory(bytes, size, "thumb.png", maxSide, image, width, height);
}

bool IsPlainSetName(const std::string& set)
{
  // Example: "sf2" passes; "", ".", "..", "a/b", "a\\b" and a name holding a NUL byte fail, so the
  // name stays a single path component.
  return !set.empty() && set != "." && set != ".." && set.find('/') == std::string::npos &&
         set.find('\\') == std::string::npos && set.find('\0') == std::string::npos;
}

std::string InvalidSetNameText(const std::string& set)
{
  return std::string(TranslateUi("Not a valid set name")) + ": '" + set + "'";
}

bool IsSaveContainerPath(const std::string& fileName, const std::string& set)
{
  return fileName.starts_with(set + ".zst") || fileName.starts_with(set + ".vkstate");
}

std::string SaveContainerSet(const std::string& fileName)
{
  // Example: "sf2.zst3" and "sf2.vkstate" both give "sf2"; "sf2.st3" gives "".
  size_t at = fileName.find(".zst");
  if (at == std::string::npos)
    at = fileName.find(".vkstate");
  return at == std::string::npos ? std::string() : fileName.substr(0, at);
}

namespace
{
std::string DeleteFailedText(const std::filesystem::path& path, const std::error_code& error)
{
  std::string text = std::string(TranslateUi("删除失败")) + ": " + path.filename().string();
  // std::filesystem::remove returns false with no error when the file is already gone, so that
  // case gets no parenthesised reason.
  if (error)
    text += " (" + error.message() + ")";
  return text;
}
} // namespace

bool ManageSavesDeleteForSet(const std::filesystem::path& path, const std::string& set, std::string& message)
{
  message.clear();
  if (!IsPlainSetName(set))
  {
    message = InvalidSetNameText(set);
    return false;
  }
  std::error_code error;
  if (!std::filesystem::remove(path, error))
  {
    message = DeleteFailedText(path, error);
    return false;
  }
  const std::string name = path.filename().string();
  LogInfo("Manage saves: deleted '%s'.", name.c_str());

  // Example: deleting "sf2.zst3" gives digits "3" and the fallback "sf2.st3"; "sf2.zst" and
  // "sf2.vkstate" have no digits and stop here.
  const size_t at = name.find(".zst");
  if (at == std::string::npos)
    return true;
  const std::string digits = name.substr(at + 4);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  // The fallback name is built from the given set, not from the text before ".zst" in the deleted
  // file's name.
  const std::filesystem::path fallback = path.parent_path() / (set + ".st" + digits);
  std::error_code existsError;
  // symlink_status makes a link count as present even when its target is missing; a status error
  // counts as absent.
  if (!std::filesystem::exists(std::filesystem::symlink_status(fallback, existsError)))
    return true;
  std::error_code removeError;
  if (std::filesystem::remove(fallback, removeError))
    LogInfo("Manage saves: deleted the legacy fallback '%s'.", fallback.filename().string().c_str());
  else
    message = DeleteFailedText(fallback, removeError);
  // The container is gone, so the result is true even when the legacy file stayed; message then
  // carries that failure.
  return true;
}
