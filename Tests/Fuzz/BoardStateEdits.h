#pragma once
// Edits to a save state, for fuzzing a reader of states far larger than the fuzzer can
// mutate at speed. An edit list is "KBSP" and records, each starting with an operation
// byte (taken modulo 5):
//   0 write:  block (1 byte), offset in the block's data (3 bytes, little-endian, modulo
//             the data's length), count (1 byte), then that many bytes (fewer at the end)
//   1 header: block (1 byte), word (1 byte: 0 total length, 1 name length, 2 comment
//             length, modulo 3), value (4 bytes, little-endian)
//   2 cut:    position (4 bytes, little-endian, modulo the file's length + 1); the file
//             ends there
//   3 drop:   block (1 byte); the block is left out
//   4 append: count (2 bytes, little-endian), then that many bytes (fewer at the end),
//             added after the last block: blocks a state has only at times (a SCSI run
//             under way) or never
// Blocks are counted in the original state's chain (modulo their number); writes and
// header edits land in place, then drops, the cut and the appended bytes in that order.
// A record cut short ends the list.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Fuzz
{
  constexpr const char* kStateHeader = "Lumenforge Save State";
  constexpr uint32_t kStateVersion = 6;

  struct StateBlockSpan
  {
    size_t start = 0;
    size_t dataStart = 0;
    size_t end = 0;
  };

  inline uint32_t LittleWord(const uint8_t* p, size_t bytes)
  {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; i++)
      value |= uint32_t(p[i]) << (8 * i);
    return value;
  }

  // The chain of a well-formed block file: 12-byte headers (total, name and comment
  // lengths), the name, the comment, the data.
  inline std::vector<StateBlockSpan> StateBlocks(const std::vector<uint8_t>& file)
  {
    std::vector<StateBlockSpan> blocks;
    size_t offset = 0;
    while (offset + 12 <= file.size())
    {
      const uint64_t total = LittleWord(&file[offset], 4);
      const uint64_t strings = uint64_t(LittleWord(&file[offset + 4], 4)) + LittleWord(&file[offset + 8], 4);
      if (total < 12 + strings || total > file.size() - offset)
        break;
      blocks.push_back({ offset, offset + 12 + size_t(strings), offset + size_t(total) });
      offset += size_t(total);
    }
    return blocks;
  }

  // Applies an edit list to the original; false when the input is not one.
  inline bool ApplyBoardStateEdits(const std::vector<uint8_t>& original, const uint8_t* data, size_t size,
                                   std::vector<uint8_t>& out)
  {
    if (size < 4 || std::memcmp(data, "KBSP", 4) != 0)
      return false;
    static std::vector<StateBlockSpan> blocks;
    static const std::vector<uint8_t>* parsed = nullptr;
    if (parsed != &original)
    {
      blocks = StateBlocks(original);
      parsed = &original;
    }
    out.assign(original.begin(), original.end());
    if (blocks.empty())
      return true;
    std::vector<bool> dropped(blocks.size(), false);
    std::vector<uint8_t> appended;
    size_t cut = out.size();
    size_t at = 4;
    auto have = [&](size_t n) { return size - at >= n; };
    while (have(1))
    {
      const uint8_t op = data[at++] % 5;
      if (op == 0)
      {
        if (!have(5))
          break;
        const StateBlockSpan& block = blocks[data[at] % blocks.size()];
        const size_t length = block.end - block.dataStart;
        const size_t offset = length ? LittleWord(&data[at + 1], 3) % length : 0;
        size_t count = std::min<size_t>(data[at + 4], size - at - 5);
        at += 5;
        count = std::min(count, length - offset);
        std::memcpy(&out[block.dataStart + offset], &data[at], count);
        at += count;
      }
      else if (op == 1)
      {
        if (!have(6))
          break;
        const StateBlockSpan& block = blocks[data[at] % blocks.size()];
        std::memcpy(&out[block.start + 4 * (data[at + 1] % 3)], &data[at + 2], 4);
        at += 6;
      }
      else if (op == 2)
      {
        if (!have(4))
          break;
        cut = LittleWord(&data[at], 4) % (original.size() + 1);
        at += 4;
      }
      else if (op == 3)
      {
        if (!have(1))
          break;
        dropped[data[at] % blocks.size()] = true;
        at += 1;
      }
      else
      {
        if (!have(2))
          break;
        const size_t count = std::min<size_t>(LittleWord(&data[at], 2), size - at - 2);
        appended.insert(appended.end(), data + at + 2, data + at + 2 + count);
        at += 2 + count;
      }
    }
    // Dropping blocks moves what follows (in place: the buffer is reused from input to
    // input); the cut counts in the edited file.
    size_t written = blocks.front().start;
    for (size_t i = 0; i < blocks.size(); i++)
    {
      const size_t next = i + 1 < blocks.size() ? blocks[i + 1].start : out.size();
      if (dropped[i])
        continue;
      std::memmove(&out[written], &out[blocks[i].start], next - blocks[i].start);
      written += next - blocks[i].start;
    }
    out.resize(std::min(written, cut));
    out.insert(out.end(), appended.begin(), appended.end());
    return true;
  }
}
