#pragma once
// The kscene scene file: little-endian records (u32 type, u32 address, u32 count, count u32
// words) that write the Real3D memories frame by frame. Type 0 ends an emulated frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SceneFile
{
  enum RecordType : uint32_t
  {
    kEndFrame = 0,
    kCullingRam = 1,
    kPolygonRam = 2,
    kVrom = 3,
    kTextureUpload = 4,
    kStep = 5,
    kBlockCulling = 6,
    kNodeFlag = 7,
  };

  struct Record
  {
    uint32_t type = 0;
    uint32_t address = 0;
    std::vector<uint32_t> words;
    size_t offset = 0; // byte offset of the record in the file
  };

  // One emulated frame's records, in file order (VROM records are applied before the first frame).
  using Frame = std::vector<Record>;

  // Splits the file into frames; records after the last end-of-frame make a frame of their own.
  // On a malformed or out-of-range record returns false with a message naming its byte offset.
  bool Parse(const std::vector<uint8_t>& bytes, std::vector<Frame>& frames, std::string& error);
  bool Load(const std::string& path, std::vector<Frame>& frames, std::string& error);
}
