/*
 * Tests the 93C46 serial EEPROM model by bit-banging it through a driver that sets chip select,
 * clock and data-in the way game code does. CEEPROMDriver builds each command as a start bit, two
 * opcode bits and six address bits, shifted most significant bit first. It then either clocks data
 * in or samples Read() after each clock. The fixture resets the chip before each test, so writes
 * stay locked until WriteEnable is sent.
 */
#include "Vozar3/Devices/93C46.h"
#include "Support/LogCapture.h"
#include "StateFile.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
  // Drives the chip the way a game does through I/O port 0.
  class CEEPROMDriver
  {
  public:
    explicit CEEPROMDriver(CSerialEEPROM& chip) : m_chip(chip) {}

    // Deselects and then reselects, so each Command begins with a fresh selection instead of
    // continuing the previous command; the busy test below shows that a deselect alone makes Read
    // answer 0 five times.
    void Select()
    {
      m_chip.Write(0, 0, 0);
      m_chip.Write(1, 0, 0);
    }
    // The driver treats Write's arguments as chip select, clock and data-in: the bit is set with
    // the clock low, then the clock is raised with the bit held, so the chip sees a rising edge
    // with stable data.
    void Bit(unsigned value)
    {
      m_chip.Write(1, 0, value);
      m_chip.Write(1, 1, value);
    }
    // Shifts out the low count bits of value, most significant first; for example Bits(0x5, 3)
    // sends 1, 0, 1.
    void Bits(uint32_t value, int count)
    {
      for (int i = count - 1; i >= 0; i--)
        Bit((value >> i) & 1);
    }
    // Start bit, two opcode bits and six address bits.
    void Command(unsigned opcode, unsigned address)
    {
      Select();
      // Example: WriteWord(5, ...) sends 0x100 | 1 << 6 | 5 = 0x145, which is 1 01 000101;
      // addresses above 63 are masked to six bits, so 64 would select word 0.
      Bits(0x100 | (opcode << 6) | (address & 0x3F), 9);
    }
    // Opcode 00 uses the top address bits as a sub-command: 11xxxx (0x30) enables writes and
    // 00xxxx disables them, and the tests below also use 01xxxx for write-all and 10xxxx for
    // erase-all.
    void WriteEnable() { Command(0, 0x30); }
    void WriteDisable() { Command(0, 0x00); }
    void WriteWord(unsigned address, uint16_t data)
    {
      Command(1, address);
      Bits(data, 16);
    }
    std::vector<unsigned> ReadBits(unsigned address, int count)
    {
      // Each Bit(0) is one clock edge, after which Read() gives the next data-out bit; the first
      // sample is already the top bit of the addressed word, and counts above 16 run on into the
      // following words.
      Command(2, address);
      std::vector<unsigned> bits;
      for (int i = 0; i < count; i++)
      {
        Bit(0);
        bits.push_back(m_chip.Read());
      }
      return bits;
    }
    uint16_t ReadWord(unsigned address)
    {
      std::vector<unsigned> bits = ReadBits(address, 16);
      uint16_t word = 0;
      // Rebuilds the word first-bit-high: 0x1234 arrives as 0001 0010 0011 0100 and each sample is
      // shifted in from the right.
      for (unsigned bit : bits)
        word = uint16_t(word << 1 | bit);
      return word;
    }

  private:
    CSerialEEPROM& m_chip;
  };

  // Same most-significant-first order that ReadBits returns, so the results can be compared
  // directly.
  std::vector<unsigned> BitsOf(uint16_t word)
  {
    std::vector<unsigned> bits;
    for (int i = 15; i >= 0; i--)
      bits.push_back((word >> i) & 1);
    return bits;
  }
}

class EEPROMTest : public ::testing::Test
{
protected:
  EEPROMTest() { chip.Reset(); }
  CSerialEEPROM chip;
  // Declared after chip so that chip is constructed before the driver takes a reference to it.
  CEEPROMDriver driver{ chip };
};

TEST_F(EEPROMTest, FreshChipReadsAllOnes)
{
  for (unsigned address = 0; address < 64; address++)
    EXPECT_EQ(0xFFFF, driver.ReadWord(address)) << address;
}

TEST_F(EEPROMTest, WriteWhileLockedLeavesTheWord)
{
  CLogCapture log;
  driver.WriteWord(5, 0x1234);
  EXPECT_TRUE(log->HasDebug("93C46: WRITE 5=1234 (lock=1)\n"));
  EXPECT_EQ(0xFFFF, chip.Word(5));
}

TEST_F(EEPROMTest, ReadAfterWriteShiftsMostSignificantBitFirstThenTheNextWord)
{
  driver.WriteEnable();
  driver.WriteWord(5, 0x1234);
  driver.WriteWord(6, 0xA5C3);
  std::vector<unsigned> expected = { 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0 };
  std::vector<unsigned> word6 = BitsOf(0xA5C3);
  expected.insert(expected.end(), word6.begin(), word6.end());
  // Thirty-two clocks from word 5 show the chip carrying on into word 6 without a new command.
  EXPECT_EQ(expected, driver.ReadBits(5, 32));
}

TEST_F(EEPROMTest, ReadingWrapsFromTheLastWordToTheFirst)
{
  driver.WriteEnable();
  driver.WriteWord(63, 0x0F0F);
  driver.WriteWord(0, 0x8001);
  std::vector<unsigned> expected = BitsOf(0x0F0F);
  std::vector<unsigned> first = BitsOf(0x8001);
  expected.insert(expected.end(), first.begin(), first.end());
  // Reading from word 63 continues at word 0, so the address counter wraps within the 64 words.
  EXPECT_EQ(expected, driver.ReadBits(63, 32));
}

TEST_F(EEPROMTest, BusyAnswersFiveTimesAfterDeselect)
{
  chip.Write(0, 0, 0);
  std::vector<unsigned> seen;
  for (int i = 0; i < 6; i++)
    seen.push_back(chip.Read());
  EXPECT_EQ((std::vector<unsigned>{ 0, 0, 0, 0, 0, 1 }), seen);
}

TEST_F(EEPROMTest, CommandSequences)
{
  driver.WriteEnable();
  // WRALL: start bit, opcode 00, 01xxxx, then the data.
  driver.Command(0, 0x10);
  driver.Bits(0x5555, 16);
  // Steps of 9 sample words 0, 9, ..., 63, which covers both ends of the array.
  for (unsigned address = 0; address < 64; address += 9)
    EXPECT_EQ(0x5555, chip.Word(address));
  driver.Command(3, 7);  // ERASE word 7
  EXPECT_EQ(0xFFFF, chip.Word(7));
  EXPECT_EQ(0x5555, chip.Word(8));
  driver.WriteDisable();
  driver.WriteWord(8, 0x0000);
  EXPECT_EQ(0x5555, chip.Word(8));
  driver.Command(0, 0x20);  // ERALL, locked
  EXPECT_EQ(0x5555, chip.Word(8));
  driver.WriteEnable();
  driver.Command(0, 0x20);
  EXPECT_EQ(0xFFFF, chip.Word(8));
}

TEST_F(EEPROMTest, ClearFillsWithOnesAndResetLocksAgain)
{
  driver.WriteEnable();
  driver.WriteWord(1, 0x1111);
  chip.Reset();
  driver.WriteWord(2, 0x2222);
  EXPECT_EQ(0x1111, chip.Word(1));
  EXPECT_EQ(0xFFFF, chip.Word(2));
  chip.Clear();
  EXPECT_EQ(0xFFFF, chip.Word(1));
}

TEST_F(EEPROMTest, SaveBlockRoundTripsMidRead)
{
  driver.WriteEnable();
  driver.WriteWord(9, 0xBEEF);
  driver.WriteWord(10, 0x1357);
  // Stops five bits into word 9, so the saved block must carry the read position and shift state
  // as well as the words.
  std::vector<unsigned> head = driver.ReadBits(9, 5);
  CStateFile file;
  file.Write([&](CNamedBlockFile* f) { chip.SaveState(f); });
  EXPECT_EQ(166u, file.DataSize("93C46", "Src\\Vozar3\\93C46"));

  CSerialEEPROM other;
  file.Read([&](CNamedBlockFile* f) { other.LoadState(f); });
  // The continued driver never calls Select: the loaded chip must already be selected and
  // mid-read, so 27 more clocks finish word 9's remaining 11 bits and all 16 of word 10.
  CEEPROMDriver continued(other);
  std::vector<unsigned> rest;
  for (int i = 0; i < 27; i++)
  {
    continued.Bit(0);
    rest.push_back(other.Read());
  }
  head.insert(head.end(), rest.begin(), rest.end());
  std::vector<unsigned> expected = BitsOf(0xBEEF);
  std::vector<unsigned> next = BitsOf(0x1357);
  expected.insert(expected.end(), next.begin(), next.end());
  EXPECT_EQ(expected, head);
}

TEST_F(EEPROMTest, MissingOrShortBlockKeepsContents)
{
  driver.WriteEnable();
  driver.WriteWord(3, 0x4242);
  CStateFile file;
  file.WriteEmpty();
  CLogCapture log;
  // A file with no EEPROM block must log the error and leave the words already written untouched.
  file.Read([&](CNamedBlockFile* f) { chip.LoadState(f); });
  EXPECT_TRUE(log->HasError("Unable to load EEPROM state. File is corrupt."));
  EXPECT_EQ(0x4242, chip.Word(3));

  CSerialEEPROM blank;
  file.Write([&](CNamedBlockFile* f) { blank.SaveState(f); });
  // Cut to 100 bytes, short of the full block size checked above, the block must fail the same way
  // and not load any of the blank chip's all-ones contents.
  file.Truncate("93C46", "Src\\Vozar3\\93C46", 100);
  log->Clear();
  file.Read([&](CNamedBlockFile* f) { chip.LoadState(f); });
  EXPECT_TRUE(log->HasError("Unable to load EEPROM state. File is corrupt."));
  EXPECT_EQ(0x4242, chip.Word(3));
}
