/*
 * Reads a scene file and splits its little-endian records into frames. Load reads the whole file
 * into bytes and hands them to Parse. Parse walks the records in order: a three-word header, then
 * count words, each record checked against its type's range before it is kept. End-of-frame
 * records close the current frame and are not stored themselves. The first bad record stops
 * parsing with a message naming its byte offset, and frames keeps the frames already closed.
 */
#include "SceneFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace SceneFile
{
  namespace
  {
    // Builds a word from four bytes, lowest first, so 01 02 03 04 gives 0x04030201; callers check
    // that four bytes remain.
    uint32_t Read32(const std::vector<uint8_t>& b, size_t at)
    {
      return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) | (static_cast<uint32_t>(b[at + 2]) << 16) |
             (static_cast<uint32_t>(b[at + 3]) << 24);
    }

    // Prefixes a message with the record's offset; snprintf cuts any text past 159 characters.
    std::string At(size_t offset, const char* what)
    {
      char text[160];
      snprintf(text, sizeof(text), "record at byte offset %zu: %s", offset, what);
      return text;
    }

    // Empty when the record is in range, else what is wrong with it.
    const char* CheckRange(const Record& r)
    {
      // Summed in 64 bits so a high address cannot wrap: address 0xFFFFFFFF with 2 words gives
      // 0x100000001 and fails, where 32 bits would give 1 and pass.
      const uint64_t end = static_cast<uint64_t>(r.address) + r.words.size();
      switch (r.type)
      {
      case kEndFrame:
        return r.words.empty() ? nullptr : "an end of frame carries no words";
      // The words must lie wholly in one of two windows; address 0xFFFFE with 4 words ends at
      // 0x100002, so it fails the low window and is below the high one.
      case kCullingRam:
        if (r.address < 0x100000 && end <= 0x100000)
          return nullptr;
        if (r.address >= 0x800000 && end <= 0x840000)
          return nullptr;
        return "culling RAM words outside 0x000000-0x0FFFFF and 0x800000-0x83FFFF";
      case kPolygonRam:
        return end <= 0x100000 ? nullptr : "polygon RAM words past 0x0FFFFF";
      case kVrom:
        return end <= 0x1000000 ? nullptr : "VROM words past 0xFFFFFF";
      case kTextureUpload:
        return r.words.empty() ? "a texture upload without data" : nullptr;
      case kStep:
        if (r.words.size() != 1)
          return "a step record holds one word";
        return (r.words[0] == 0x10 || r.words[0] == 0x15 || r.words[0] == 0x20 || r.words[0] == 0x21)
                 ? nullptr
                 : "the step is not 0x10, 0x15, 0x20 or 0x21";
      case kBlockCulling:
      case kNodeFlag:
        return (r.words.size() == 1 && r.words[0] <= 1) ? nullptr : "a flag record holds one word, 0 or 1";
      default:
        return "unknown record type";
      }
    }
  }

  bool Parse(const std::vector<uint8_t>& bytes, std::vector<Frame>& frames, std::string& error)
  {
    frames.clear();
    Frame current;
    size_t at = 0;
    while (at < bytes.size())
    {
      // Any trailing bytes fewer than a header, even one, end the parse with an error.
      if (bytes.size() - at < 12)
      {
        error = At(at, "the record header is cut short");
        return false;
      }
      Record r;
      r.offset = at;
      r.type = Read32(bytes, at);
      r.address = Read32(bytes, at + 4);
      const uint32_t count = Read32(bytes, at + 8);
      // Multiplied in 64 bits so a count near 2^32 cannot overflow; with 20 bytes left, count 3
      // needs 12 bytes after the header but only 8 remain.
      if (static_cast<uint64_t>(count) * 4 > bytes.size() - at - 12)
      {
        error = At(at, "its words run past the end of the file");
        return false;
      }
      r.words.resize(count);
      for (uint32_t i = 0; i < count; i++)
        r.words[i] = Read32(bytes, at + 12 + 4 * static_cast<size_t>(i));
      // Checked after the words are read, because step and flag records are judged by their word
      // values.
      if (const char* wrong = CheckRange(r))
      {
        error = At(at, wrong);
        return false;
      }
      at += 12 + 4 * static_cast<size_t>(count);
      if (r.type == kEndFrame)
      {
        // The moved-from frame is cleared for reuse; two end-of-frame records in a row give an
        // empty frame.
        frames.push_back(std::move(current));
        current.clear();
      }
      else
        current.push_back(std::move(r));
    }
    // A file ending in an end-of-frame adds nothing here, and an empty file yields no frames.
    if (!current.empty())
      frames.push_back(std::move(current));
    return true;
  }

  bool Load(const std::string& path, std::vector<Frame>& frames, std::string& error)
  {
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
      error = "cannot read " + path;
      return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Parse(bytes, frames, error);
  }
}
