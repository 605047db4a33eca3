#include "Vozar3/Devices/Crypto.h"
#include "Support/LogCapture.h"
#include "StateFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  // A test cipher of our own: S-boxes silent and permutations the identity, so every
  // word passes unchanged; the tests switch single parts on to see each one act.
  SCryptoTables TransparentTables()
  {
    SCryptoTables t;
    t.present = true;
    for (uint8_t bit = 0; bit < 16; bit++)
      t.counterPermutation[bit] = t.inputPermutation[bit] = t.outputPermutation[bit] = bit;
    for (unsigned box = 0; box < 4; box++)
    {
      t.sboxInputBits[box] = { 5, 4, 3, 2, 1, 0 };
      t.sboxOutputBits[box] = { uint8_t(2 * box + 1), uint8_t(2 * box) };
    }
    return t;
  }

  // A small prefix code of our own, the same in every column:
  //   00 literal x1, 01 literal x4 (each followed by 8 literal bits),
  //   10 copy 2 from offset -1, 111 copy 1 from offset +1, 110 nothing.
  SCryptoTables DecompressingTables()
  {
    SCryptoTables t = TransparentTables();
    t.copyOffsets = { 0, -1, 0, 1 };
    for (auto& column : t.decompression)
    {
      column[0][0] = 2;
      column[1][0] = 1;
      column[0][2] = 0x80;
      column[1][2] = 0x83;
      column[0][1] = 0xC0 | (1 << 3) | 1;
      column[1][1] = 3;
      column[0][3] = 0xFF;
      column[1][3] = 0xC0 | (3 << 3) | 0;
    }
    return t;
  }

  // Security RAM contents that make the device's word stream (each word carrying the
  // previous word's upper 14 bits and its own lowest 2) equal the given words.
  std::vector<uint16_t> RAMForStream(const std::vector<uint16_t>& stream)
  {
    std::vector<uint16_t> ram(stream.size() + 1, 0);
    for (size_t k = 0; k < stream.size(); k++)
    {
      uint16_t next = k + 1 < stream.size() ? stream[k + 1] : 0;
      ram[k] = uint16_t((next & 0xFFFC) | (stream[k] & 3));
    }
    return ram;
  }

  std::vector<uint16_t> PackBits(const std::string& bits)
  {
    std::vector<uint16_t> words((bits.size() + 15) / 16, 0);
    for (size_t i = 0; i < bits.size(); i++)
    {
      if (bits[i] == '1')
        words[i / 16] |= uint16_t(0x8000 >> (i % 16));
    }
    return words;
  }
}

class CryptoTest : public ::testing::Test
{
protected:
  void Start(uint32_t key, const SCryptoTables* t)
  {
    tables = t ? *t : SCryptoTables{};
    decrypter.SetTables(t ? &tables : nullptr);
    decrypter.SetUp(key, [this](uint32_t address) { return address < ram.size() ? ram[address] : uint16_t(0); });
    decrypter.Reset();
    // The board's address write.
    decrypter.SetAddressLow(0);
    decrypter.SetAddressHigh(0);
  }

  SCryptoTables tables;
  std::vector<uint16_t> ram;
  CSecurityDecrypter decrypter;
};

TEST_F(CryptoTest, KeyZeroReadsAllOnesAndSavesNothing)
{
  Start(0, nullptr);
  EXPECT_EQ(0xFFFF, decrypter.ReadData());
  CStateFile file;
  file.Write([&](CNamedBlockFile* f) { decrypter.SaveState(f); });
  EXPECT_EQ(std::string::npos, file.DataOffset("Sega 315-5881", "Src\\Vozar3\\Crypto"));
  CLogCapture log;
  file.Read([&](CNamedBlockFile* f) { decrypter.LoadState(f); });
  EXPECT_TRUE(log->lines.empty());
}

TEST_F(CryptoTest, PlainBlockOfSixBytesReadsTheNextHeaderOnItsThirdRead)
{
  // Header 0x00000201: plain, 2 lines of 3 bytes. Data words follow; the fourth read
  // already belongs to the next block.
  ram = { 0x0200, 0x1235, 0x5678, 0x9ABC, 0xDEF0, 0x0200, 0x4441, 0x7772 };
  SCryptoTables t = TransparentTables();
  Start(0x12345678, &t);
  EXPECT_EQ(0x3412, decrypter.ReadData());
  EXPECT_EQ(0x0201u, decrypter.Header());
  EXPECT_EQ(3u, decrypter.LineLength());
  EXPECT_EQ(0x7856, decrypter.ReadData());
  EXPECT_EQ(0xBC9A, decrypter.ReadData());
  EXPECT_EQ(7u, decrypter.WordAddress());
  EXPECT_EQ(0x4244, decrypter.ReadData());
}

TEST_F(CryptoTest, HeaderAfterAnAddressWriteTakesOnlyTwoBitsFromItsFirstWord)
{
  // The first word's upper bits would set header bits 18-31 if the previous word were
  // not reset: only its lowest two bits reach bits 16-17.
  ram = { 0xFFFD, 0x0000, 0x0000 };
  SCryptoTables t = TransparentTables();
  Start(1, &t);
  decrypter.ReadData();
  EXPECT_EQ(0x0001FFFCu, decrypter.Header());
}

TEST_F(CryptoTest, ChangingTheSubkeyStartsANewBlockAtTheCurrentAddress)
{
  ram = { 0x0200, 0x1235, 0x5678, 0x9ABC, 0x0000, 0x0001, 0x2222, 0x3333 };
  SCryptoTables t = TransparentTables();
  Start(1, &t);
  decrypter.ReadData();
  ASSERT_EQ(3u, decrypter.WordAddress());
  decrypter.SetSubkey(0x55);
  // New header from words 3 and 4 (the bit reader is at a word boundary, so the
  // previous word is reset): 0x00009ABC plain, then the data word from 5.
  EXPECT_EQ(0x0100, decrypter.ReadData());
  EXPECT_EQ(0x9ABCu, decrypter.Header());
  EXPECT_EQ(6u, decrypter.WordAddress());
}

TEST_F(CryptoTest, CompressedLinesDecodeLiteralsAndCopiesFromThePreviousLine)
{
  // Header 0x00020301: compressed, 2 lines of 4 bytes.
  std::string line1 = "00" "10101011" "01" "11001101";  // AB, then CD x4 cut at the line end
  std::string line2 = "10" "111" "110" "00" "00010010";  // copy [-1], [0]; copy [3]; nothing; 12
  std::vector<uint16_t> stream = { 2, 0x0301 };
  for (uint16_t word : PackBits(line1 + line2))
    stream.push_back(word);
  ram = RAMForStream(stream);
  SCryptoTables t = DecompressingTables();
  Start(7, &t);
  // Byte pairs come out with the second byte of each pair in the upper half.
  EXPECT_EQ(0xCDAB, decrypter.ReadData());
  EXPECT_EQ(0x20301u, decrypter.Header());
  EXPECT_EQ(0xCDCD, decrypter.ReadData());
  EXPECT_EQ(0xABCD, decrypter.ReadData());
  EXPECT_EQ(0x12CD, decrypter.ReadData());
}

TEST_F(CryptoTest, UndecodableStreamsEndTheirLineInsteadOfReadingForever)
{
  // No state of an empty table ever ends a walk.
  std::vector<uint16_t> stream = { 2, 0x1F00 };
  stream.resize(4096, 0xFFFF);
  ram = RAMForStream(stream);
  SCryptoTables t = TransparentTables();
  Start(7, &t);
  CLogCapture log;
  EXPECT_EQ(0x0000, decrypter.ReadData());
  EXPECT_LT(decrypter.WordAddress(), 64u);
  // A table whose walks only ever produce nothing is cut off as well.
  SCryptoTables empty = TransparentTables();
  for (auto& column : empty.decompression)
    column[0][0] = column[1][0] = 0xFF;
  Start(7, &empty);
  EXPECT_EQ(0x0000, decrypter.ReadData());
  EXPECT_LT(decrypter.WordAddress(), 4096u);
}

TEST_F(CryptoTest, OddLineLengthsStillEndTheirLine)
{
  // Header 0x00020200: compressed, 1 line of 3 bytes; two literal runs fill it.
  std::string bits = "01" "00000001" "01" "00000010" "01" "00000011";
  std::vector<uint16_t> stream = { 2, 0x0200 };
  for (uint16_t word : PackBits(bits))
    stream.push_back(word);
  stream.push_back(0);
  ram = RAMForStream(stream);
  SCryptoTables t = DecompressingTables();
  Start(7, &t);
  EXPECT_EQ(0x0101, decrypter.ReadData());
  decrypter.ReadData();
  // Past the end of the three-byte line: the next block starts and decodes.
  for (int i = 0; i < 4; i++)
    decrypter.ReadData();
  EXPECT_LT(decrypter.WordAddress(), 64u);
}

TEST(CryptoCipherTest, TransparentTablesPassWordsUnchanged)
{
  SCryptoTables t = TransparentTables();
  CSecurityDecrypter decrypter;
  decrypter.SetTables(&t);
  for (uint32_t word : { 0x0000u, 0x1234u, 0xFFFFu, 0x8001u })
    EXPECT_EQ(word, decrypter.DecryptWord(0xDEADBEEF, 0x5A5A, 0x4321, uint16_t(word)));
}

struct SCipherCase
{
  const char* what;
  uint32_t key;
  uint16_t subkey;
  uint16_t counter;
  uint16_t input;
  uint16_t expected;
};

class CryptoCipherCaseTest : public ::testing::TestWithParam<SCipherCase>
{
};

// One S-box of the second network's first round answers 3 for input 0 and flips the two
// lowest bits of the upper half. Key bit 5 and subkey bit 3 reach it through the first
// network (its S-box 0 answers 3 for input 1, setting result bit 8); key bit 7 directly;
// counter bit 1 through result bit 1 (counter bit 0 would also reach S-box 0 itself).
TEST_P(CryptoCipherCaseTest, EachNetworkPartActs)
{
  SCryptoTables t = TransparentTables();
  t.sboxes[16][0] = 3;
  t.sboxes[0][1] = 3;
  t.firstNetworkKeyBits = { { 5, 0 } };
  t.secondNetworkKeyBits = { { 7, 0 } };
  t.subkeyBits[3] = { 0 };
  t.resultBits[1] = { 0 };
  t.resultBits[8] = { 0 };
  CSecurityDecrypter decrypter;
  decrypter.SetTables(&t);
  const SCipherCase& c = GetParam();
  EXPECT_EQ(c.expected, decrypter.DecryptWord(c.key, c.subkey, c.counter, c.input)) << c.what;
}

const SCipherCase kCipherCases[] = {
  { "S-box input 0 flips", 0, 0, 0, 0x1240, 0x1140 },
  { "S-box input 1 does not", 0, 0, 0, 0x1241, 0x1241 },
  { "counter bit toggles the round key", 0, 0, 2, 0x1241, 0x1141 },
  { "counter bit toggles the round key back", 0, 0, 2, 0x1240, 0x1240 },
  { "counter bit 0 feeds S-box 0, whose result bit 8 toggles the key", 0, 0, 1, 0x1240, 0x1240 },
  { "key bit through the first network", 1u << 5, 0, 0, 0x1240, 0x1240 },
  { "subkey bit through the first network", 0, 1u << 3, 0, 0x1240, 0x1240 },
  { "key and subkey cancel", 1u << 5, 1u << 3, 0, 0x1240, 0x1140 },
  { "key bit of the second network", 1u << 7, 0, 0, 0x1240, 0x1240 },
  { "unrelated key bits", 0xFFFFFF5Fu, 0xFFF7, 0, 0x1240, 0x1140 },
};

INSTANTIATE_TEST_SUITE_P(Parts, CryptoCipherCaseTest, ::testing::ValuesIn(kCipherCases));

TEST(CryptoCipherTest, PermutationsMoveBits)
{
  SCryptoTables t = TransparentTables();
  for (uint8_t bit = 0; bit < 16; bit++)
    t.outputPermutation[bit] = uint8_t(15 - bit);
  CSecurityDecrypter decrypter;
  decrypter.SetTables(&t);
  EXPECT_EQ(0x8000, decrypter.DecryptWord(0, 0, 0, 0x0001));
  for (uint8_t bit = 0; bit < 16; bit++)
    t.inputPermutation[bit] = uint8_t(15 - bit);
  EXPECT_EQ(0x0001, decrypter.DecryptWord(0, 0, 0, 0x0001));
  t.inputPermutation = t.outputPermutation = TransparentTables().inputPermutation;
  t.sboxes[16][0] = 3;
  t.resultBits[0] = { 0 };
  for (uint8_t bit = 0; bit < 16; bit++)
    t.counterPermutation[bit] = uint8_t(15 - bit);
  EXPECT_EQ(0x1140, decrypter.DecryptWord(0, 0, 0x0001, 0x1240));
  EXPECT_EQ(0x1240, decrypter.DecryptWord(0, 0, 0x8000, 0x1240));
}

TEST(CryptoCipherTest, InconsistentTablesAreRefused)
{
  SCryptoTables t = TransparentTables();
  t.decompression[0][0][0] = 40;
  CLogCapture log;
  CSecurityDecrypter decrypter;
  decrypter.SetTables(&t);
  EXPECT_TRUE(log->HasError("315-5881 security device tables are inconsistent and are not used."));
  EXPECT_FALSE(SecurityDeviceTables().present);
}

TEST_F(CryptoTest, SaveBlockRoundTripContinuesTheStream)
{
  std::string bits = "00" "10101011" "01" "11001101" "10" "111" "110" "00" "00010010";
  std::vector<uint16_t> stream = { 2, 0x0301 };
  for (uint16_t word : PackBits(bits))
    stream.push_back(word);
  ram = RAMForStream(stream);
  SCryptoTables t = DecompressingTables();
  Start(7, &t);
  decrypter.ReadData();
  decrypter.ReadData();
  decrypter.ReadData();
  CStateFile file;
  file.Write([&](CNamedBlockFile* f) { decrypter.SaveState(f); });
  EXPECT_EQ(1051u, file.DataSize("Sega 315-5881", "Src\\Vozar3\\Crypto"));

  CSecurityDecrypter other;
  other.SetTables(&tables);
  other.SetUp(7, [this](uint32_t address) { return address < ram.size() ? ram[address] : uint16_t(0); });
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  EXPECT_EQ(decrypter.WordAddress(), other.WordAddress());
  EXPECT_EQ(0x12CD, other.ReadData());
}

struct SCryptoCorruption
{
  const char* what;
  size_t offset;
  std::string bytes;
};

class CryptoCorruptStateTest : public CryptoTest, public ::testing::WithParamInterface<SCryptoCorruption>
{
};

TEST_P(CryptoCorruptStateTest, ImpossibleValuesAreRejectedWithoutChangingTheDevice)
{
  ram = { 0x0200, 0x1235, 0x5678, 0x9ABC, 0xDEF0 };
  SCryptoTables t = TransparentTables();
  Start(9, &t);
  decrypter.ReadData();
  CStateFile file;
  file.Write([&](CNamedBlockFile* f) { decrypter.SaveState(f); });
  if (GetParam().bytes.empty())
    file.Truncate("Sega 315-5881", "Src\\Vozar3\\Crypto", GetParam().offset);
  else
    file.Patch("Sega 315-5881", "Src\\Vozar3\\Crypto", GetParam().offset, GetParam().bytes);

  uint32_t address = decrypter.WordAddress();
  CLogCapture log;
  file.Read([&](CNamedBlockFile* f) { decrypter.LoadState(f); });
  EXPECT_TRUE(log->HasError("Unable to load security board encryption device state. Save state file is corrupt."))
    << GetParam().what;
  EXPECT_EQ(address, decrypter.WordAddress());
  EXPECT_EQ(3u, decrypter.LineLength());
  EXPECT_EQ(0x7856, decrypter.ReadData());
}

// Offsets in the block: address 1026, header 1035, pair position 1039, line position
// 1043, line length 1047.
const SCryptoCorruption kCryptoCorruptions[] = {
  { "line length 513", 1047, std::string("\x01\x02\0\0", 4) },
  { "line position 0x80000000", 1043, std::string("\0\0\0\x80", 4) },
  { "pair position 3", 1039, std::string("\x03\0\0\0", 4) },
  { "truncated block", 1000, std::string() },
};

INSTANTIATE_TEST_SUITE_P(Corruptions, CryptoCorruptStateTest, ::testing::ValuesIn(kCryptoCorruptions));

TEST_F(CryptoTest, MissingBlockIsReportedForAKeyedGame)
{
  SCryptoTables t = TransparentTables();
  Start(9, &t);
  CStateFile file;
  file.WriteEmpty();
  CLogCapture log;
  file.Read([&](CNamedBlockFile* f) { decrypter.LoadState(f); });
  EXPECT_TRUE(log->HasError("Unable to load security board encryption device state. Save state file is corrupt."));
}

TEST_F(CryptoTest, TheDevicesOwnTablesAreMissingAndSaySo)
{
  CLogCapture log;
  Start(0x1234, nullptr);
  EXPECT_TRUE(log->HasError("315-5881 security device tables are not available; protected data will not be decrypted."));
}
