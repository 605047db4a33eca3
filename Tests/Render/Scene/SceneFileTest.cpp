// The kscene scene file: frames split at end records, and malformed or out-of-range
// records refused with their byte offset.

#include "SceneFile.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{
  // Writes v as four bytes, least significant first; for example 0x800000 becomes 00 00 80 00.
  void Put(std::vector<uint8_t>& b, uint32_t v)
  {
    for (int i = 0; i < 4; i++)
      b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Lays out one record as a 12-byte header (type, address, word count) followed by each word in
  // four bytes, so a record with n words takes 12 + 4n bytes.
  void Record(std::vector<uint8_t>& b, uint32_t type, uint32_t address, std::initializer_list<uint32_t> words)
  {
    Put(b, type);
    Put(b, address);
    Put(b, static_cast<uint32_t>(words.size()));
    for (uint32_t w : words)
      Put(b, w);
  }
}

TEST(SceneFile, FramesAndRecords)
{
  std::vector<uint8_t> b;
  Record(b, SceneFile::kVrom, 0xFFFFFF, {7});
  Record(b, SceneFile::kCullingRam, 0x800000, {1, 2, 3});
  Record(b, SceneFile::kEndFrame, 0, {});
  Record(b, SceneFile::kStep, 0, {0x15});
  Record(b, SceneFile::kNodeFlag, 0, {0});
  std::vector<SceneFile::Frame> frames;
  std::string error;
  ASSERT_TRUE(SceneFile::Parse(b, frames, error)) << error;
  // The end record closes the first frame and is not kept in it; the two records after it form a
  // second frame even though no end record follows them.
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(frames[0].size(), 2u);
  EXPECT_EQ(frames[0][1].words[2], 3u);
  // The VROM record before it has one word, so it takes 12 + 4 = 16 bytes and the culling RAM
  // record starts at byte 16.
  EXPECT_EQ(frames[0][1].offset, 16u);
  EXPECT_EQ(frames[1][0].words[0], 0x15u);
}

TEST(SceneFile, MalformedRecordsNameTheirOffset)
{
  struct Case
  {
    uint32_t type, address;
    std::initializer_list<uint32_t> words;
    const char* message;
  };
  const Case cases[] = {
    {9, 0, {}, "unknown record type"},
    {SceneFile::kCullingRam, 0x0FFFFF, {1, 2}, "culling RAM"},
    {SceneFile::kCullingRam, 0x840000, {1}, "culling RAM"},
    {SceneFile::kCullingRam, 0x100000, {1}, "culling RAM"},
    {SceneFile::kPolygonRam, 0x100000, {1}, "polygon RAM"},
    {SceneFile::kVrom, 0xFFFFFF, {1, 2}, "VROM"},
    {SceneFile::kStep, 0, {0x12}, "step"},
    {SceneFile::kBlockCulling, 0, {2}, "flag"},
    {SceneFile::kEndFrame, 0, {1}, "end of frame"},
    {SceneFile::kTextureUpload, 0, {}, "texture upload"},
  };
  for (const Case& c : cases)
  {
    std::vector<uint8_t> b;
    // A leading end record with no words takes exactly 12 bytes, so each bad record starts at byte
    // offset 12, which the error text must name.
    Record(b, SceneFile::kEndFrame, 0, {});
    Record(b, c.type, c.address, c.words);
    std::vector<SceneFile::Frame> frames;
    std::string error;
    EXPECT_FALSE(SceneFile::Parse(b, frames, error)) << c.message;
    EXPECT_NE(error.find("byte offset 12"), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  std::vector<uint8_t> cut;
  Record(cut, SceneFile::kPolygonRam, 0, {1, 2});
  // Dropping two bytes leaves the last word incomplete, so the two words the header counts run
  // past the end of the file.
  cut.resize(cut.size() - 2);
  std::vector<SceneFile::Frame> frames;
  std::string error;
  EXPECT_FALSE(SceneFile::Parse(cut, frames, error));
  EXPECT_NE(error.find("past the end of the file"), std::string::npos) << error;
  // Five bytes are fewer than a 12-byte header, so the error names offset 0 instead of a word past
  // the end.
  cut.resize(5);
  EXPECT_FALSE(SceneFile::Parse(cut, frames, error));
  EXPECT_NE(error.find("byte offset 0: the record header is cut short"), std::string::npos) << error;
}
