// The register map, timers, interrupt levels and the MIDI FIFOs.

#include "Sound/SCSP/ScspFixture.h"

#include <string>

// Uses the shared fixture unchanged; every test reaches a chip through the read and write helpers,
// whose first argument picks chip 0 or 1.
class ScspRegisterTest : public ScspFixture
{
};

namespace
{
  // One map probe: a word is written on chip 1 and read back at the same address, with readBack 0
  // marking an address that keeps nothing.
  struct MapCase
  {
    const char* what;
    uint32_t address;
    uint16_t written;
    uint16_t readBack;
  };
}

TEST_F(ScspRegisterTest, WordsReadBackWhereTheMapStoresThem)
{
  const MapCase cases[] = {
    { "slot 31 word 0x1E", 0x3FE, 0x1234, 0x1234 },
    { "slot 2 stored-only word", 0x058, 0xBEEF, 0xBEEF },
    { "common register without effect", 0x40A, 0x5A5A, 0x5A5A },
    { "gap after the common registers", 0x430, 0x7777, 0x0000 },
    { "gap before the ring", 0x5FE, 0x7777, 0x0000 },
    { "modulation ring", 0x602, 0x8001, 0x8001 },
    { "gap after the ring", 0x680, 0x7777, 0x0000 },
    { "COEF", 0x77E, 0xFFF8, 0xFFF8 },
    { "MADRS", 0x7BE, 0x4321, 0x4321 },
    { "gap after MADRS", 0x7C0, 0x7777, 0x0000 },
    { "MPRO", 0x802, 0x1357, 0x1357 },
    { "TEMP is read only", 0xC00, 0x7777, 0x0000 },
    { "EFREG is read only", 0xEC0, 0x7777, 0x0000 },
    { "past the map", 0xF00, 0x7777, 0x0000 },
  };
  // Each case writes before it reads, so a read of 0 after writing 0x7777 shows that the address
  // stores nothing or is read only, not that it was merely unset.
  for (const MapCase& c : cases)
  {
    ScspWrite16(1, c.address, c.written);
    EXPECT_EQ(c.readBack, ScspRead16(1, c.address)) << c.what;
  }
}

TEST_F(ScspRegisterTest, BytesAndLongsFollowTheGuestByteOrder)
{
  // A word keeps its high byte at the even address: 0xA1B2 at 0x40A reads 0xA1 at 0x40A and 0xB2
  // at 0x40B.
  ScspWrite16(0, 0x040A, 0xA1B2);
  EXPECT_EQ(0xA1, ScspRead8(0, 0x040A));
  EXPECT_EQ(0xB2, ScspRead8(0, 0x040B));
  ScspWrite8(0, 0x0058, 0xC3);
  EXPECT_EQ(0xC300, ScspRead16(0, 0x0058) & 0xFF00);
  ScspWrite8(0, 0x0703, 0x44);
  EXPECT_EQ(0x0044, ScspRead16(0, 0x0702));
  // In the ring a byte write replaces the whole word with that byte, zero-extended: 0x9C at 0x605
  // reads back 0x009C at 0x604.
  ScspWrite8(0, 0x0605, 0x9C);
  EXPECT_EQ(0x009C, ScspRead16(0, 0x0604)) << "a byte into the ring becomes the whole word";
  EXPECT_EQ(0, ScspRead8(0, 0x0604)) << "bytes above 0x600 read 0";
  ScspWrite32(0, 0x0050, 0x11112222);
  EXPECT_EQ(0x1111, ScspRead16(0, 0x0050));
  EXPECT_EQ(0x2222, ScspRead16(0, 0x0052));
  // A long splits into its high half at the address and its low half two bytes on; at 0x7BE the
  // low half would land at 0x7C0, a gap, so it reads 0.
  ScspWrite32(0, 0x07BE, 0x33334444);
  EXPECT_EQ(0x3333, ScspRead16(0, 0x07BE));
  EXPECT_EQ(0x0000, ScspRead16(0, 0x07C0)) << "the low half would leave MADRS";
  ScspWrite32(0, 0x0608, 0x55556666);
  EXPECT_EQ(0, ScspRead16(0, 0x0608)) << "long writes to the ring are ignored";
  for (uint32_t address : { 0x000u, 0x404u, 0x600u, 0xC00u, 0xFFFCu })
    EXPECT_EQ(0xFFFFFFFFu, ScspRead32(0, address));
}

TEST_F(ScspRegisterTest, DspWorkAreasReadAsHalves)
{
  Chip(0).Dsp.TEMP[3] = 0x00ABCDEF;
  Chip(0).Dsp.MEMS[1] = -2;
  Chip(0).Dsp.MIXS[15] = 0x12345678;
  Chip(0).Dsp.EFREG[2] = -3;
  Chip(0).Dsp.EXTS[1] = 0x55;
  // TEMP, MEMS and MIXS read as two words each, high half first: TEMP[3] sits at 0xC00 + 4 x 3 and
  // gives 0x00AB, then 0xCDEF, while MEMS[1] = -2 gives 0xFFFF, 0xFFFE. EFREG and EXTS read as one
  // word each holding the low 16 bits.
  EXPECT_EQ(0x00AB, ScspRead16(0, 0xC0C));
  EXPECT_EQ(0xCDEF, ScspRead16(0, 0xC0E));
  EXPECT_EQ(0xFFFF, ScspRead16(0, 0xE04));
  EXPECT_EQ(0xFFFE, ScspRead16(0, 0xE06));
  EXPECT_EQ(0x1234, ScspRead16(0, 0xEBC));
  EXPECT_EQ(0x5678, ScspRead16(0, 0xEBE));
  EXPECT_EQ(0xFFFD, ScspRead16(0, 0xEC4));
  EXPECT_EQ(0x0055, ScspRead16(0, 0xEE2));
}

TEST_F(ScspRegisterTest, RingRegisterSetsTheDelayRing)
{
  // 0x0185 sets the length field to 3, which reads back as RBL 0x10000, and the pointer to 5; a
  // byte write to 0x403 then changes only the pointer.
  ScspWrite16(1, 0x402, 0x0180 | 0x05);
  EXPECT_EQ(0x10000u, Chip(1).Dsp.RBL);
  EXPECT_EQ(5u, Chip(1).Dsp.RBP);
  ScspWrite8(1, 0x403, 0x02);
  EXPECT_EQ(2u, Chip(1).Dsp.RBP);
  EXPECT_EQ(0x2000u, Chip(0).Dsp.RBL) << "the other chip keeps its own";
}

TEST_F(ScspRegisterTest, MidiInputQueuesBytesInOrder)
{
  for (uint8_t b : { 0x90, 0x3C, 0x7F })
    ScspMidiIn(b);
  // Each read of 0x404, by word or by byte, takes the next byte from the FIFO in arrival order and
  // advances the read index.
  EXPECT_EQ(0x90, ScspRead16(0, 0x404) & 0xFF);
  EXPECT_EQ(0x3C, ScspRead16(0, 0x404) & 0xFF);
  EXPECT_EQ(0x7F, ScspRead8(0, 0x405));
  EXPECT_EQ(3, g_scsp.MidiInRead.load());
  // Empty: the read index stays and the byte stored there comes back.
  g_scsp.MidiIn[3] = 0x42;
  EXPECT_EQ(0x42, ScspRead16(0, 0x404) & 0xFF);
  EXPECT_EQ(3, g_scsp.MidiInRead.load());
  // The high byte of 0x404 holds whatever is written there, and the low byte still shows the stale
  // entry 0x42.
  ScspWrite16(0, 0x404, 0xAB00);
  EXPECT_EQ(0xAB42, ScspRead16(0, 0x404)) << "the high byte keeps what was written";
}

TEST_F(ScspRegisterTest, MidiInputRaisesItsInterruptLevel)
{
  // Bit 3 enables MIDI input, and each of 0x424, 0x426 and 0x428 gives the enabled bit one bit of
  // its level: 0b101 = 5.
  ScspWrite16(0, 0x41E, 0x0008);
  ScspWrite16(0, 0x424, 0x0008); // SCILV0 bit 3
  ScspWrite16(0, 0x428, 0x0008); // SCILV2 bit 3: level 5
  ScspUpdate(1);
  EXPECT_EQ(0, s_level);
  ScspMidiIn(0x11);
  ScspUpdate(1);
  EXPECT_EQ(5, s_level);
  ScspRead16(0, 0x404);
  EXPECT_EQ(0, s_level) << "the read empties the FIFO and lowers the level";
}

TEST_F(ScspRegisterTest, MidiOutputStaysInsideItsArea)
{
  for (int i = 0; i < 40; i++)
    ScspWrite16(0, 0x406, uint16_t(i));
  // Forty writes wrap the write index modulo 32 while the count keeps counting; the stored byte
  // goes to a 16-entry index, so write 39 lands at (39 mod 32) & 15 = 7.
  EXPECT_EQ(40 % 32, g_scsp.MidiOutWrite);
  EXPECT_EQ(40, g_scsp.MidiOutCount);
  EXPECT_EQ(39, g_scsp.MidiOut[(39 % 32) & 15]);
}

TEST_F(ScspRegisterTest, MonitorReportsTheSelectedSlotOnce)
{
  SetupLoop16(0, 5, 0, 0, 100);
  KeyOn(0, 5);
  ScspUpdate(3);
  ScspWrite16(0, 0x408, 5 << 11 | 0x7FF);
  EXPECT_EQ(5 << 11, Chip(0).Common[4]) << "a write keeps only MSLC";
  // A read packs CA into bits 7-10, the envelope state into bits 5-6 and 31 minus the top of the
  // volume into bits 0-4; after 3 updates CA is 3.
  const uint16_t first = ScspRead16(0, 0x408);
  EXPECT_EQ(3u, (first >> 7) & 0xF) << "CA: position 3";
  EXPECT_EQ(uint32_t(Slot(0, 5).State), (first >> 5) & 3u);
  EXPECT_EQ(uint32_t(31 - (Slot(0, 5).Volume >> 21)), first & 0x1Fu);
  // The first read clears the slot field, so the second one reports slot 0.
  const uint16_t second = ScspRead16(0, 0x408);
  EXPECT_EQ(uint16_t(ScspRelease << 5 | 31), second) << "MSLC read back 0: slot 0, keyed off and silent";
}

namespace
{
  struct TimerCase
  {
    int timer;
    uint16_t control; // TxCTL << 8 | TIMx
    int samples;      // the sample in which the pending bit appears
  };
}

TEST_F(ScspRegisterTest, TimersExpireAfterTheirCount)
{
  // With TxCTL 0 a count of TIM takes 0x100 - TIM samples, so 0xFE takes 2 and 0 takes 256; larger
  // TxCTL values stretch this.
  const TimerCase cases[] = {
    { 0, 0x00FE, 2 }, { 0, 0x0700, 32641 }, { 1, 0x0000, 256 }, { 2, 0x01F0, 31 }, { 1, 0x02FF, 5 },
  };
  for (const TimerCase& c : cases)
  {
    // Each case first acknowledges the pending bits of all three timers (0x40 << timer) and zeroes
    // 0x420, so no case sees a bit left over from the one before.
    ScspWrite16(0, 0x422, 0x01C0);
    ScspWrite16(0, 0x420, 0);
    const uint16_t bit = uint16_t(0x40 << c.timer);
    ScspWrite16(0, 0x418 + 2 * c.timer, c.control);
    Run(c.samples - 1);
    EXPECT_EQ(0, ScspRead16(0, 0x420) & bit) << "timer " << c.timer << " control " << std::hex << c.control;
    ScspUpdate(1);
    EXPECT_EQ(bit, ScspRead16(0, 0x420) & bit) << "timer " << c.timer << " control " << std::hex << c.control;
    // Stopped until written again.
    ScspUpdate(300);
    EXPECT_EQ(0xFFFF, g_scsp.TimerCounter[c.timer]);
  }
}

TEST_F(ScspRegisterTest, ResetOfAnExpiredTimerKeepsItPending)
{
  ScspWrite16(0, 0x418, 0x00FE);
  ScspUpdate(2);
  // While the counter still holds its expired value, an acknowledge leaves the pending bit set.
  // Rewriting the count first lets the acknowledge clear it.
  ScspWrite16(0, 0x422, 0x0040);
  EXPECT_EQ(0x40, ScspRead16(0, 0x420) & 0x40);
  ScspWrite16(0, 0x418, 0x0000);
  ScspWrite16(0, 0x422, 0x0040);
  EXPECT_EQ(0, ScspRead16(0, 0x420) & 0x40);
}

TEST_F(ScspRegisterTest, TimerInterruptsReachTheLevelCallback)
{
  ScspWrite16(0, 0x41E, 0x0040 | 0x0080);
  ScspWrite16(0, 0x424, 0x0040);          // timer A: level 1
  ScspWrite16(0, 0x426, 0x0080);          // timers B, C: level 2
  ScspWrite16(0, 0x418, 0x00FE);
  ScspUpdate(2);
  EXPECT_EQ(1, s_level);
  ScspWrite16(0, 0x41A, 0x00FE);
  ScspUpdate(2);
  // With A and B both pending the level is 2. Acknowledging B leaves A's 1, and acknowledging A
  // leaves 0.
  EXPECT_EQ(2, s_level);
  ScspWrite16(0, 0x41A, 0x0000);
  ScspWrite16(0, 0x422, 0x0080);
  EXPECT_EQ(1, s_level);
  ScspWrite16(0, 0x418, 0x0000);
  ScspWrite16(0, 0x422, 0x0040);
  EXPECT_EQ(0, s_level);
  // The second chip does not drive the timers.
  ScspWrite16(1, 0x418, 0x00FE);
  EXPECT_EQ(0, g_scsp.TimerCounter[0]);
}

TEST_F(ScspRegisterTest, MainCpuWordsAreKeptApart)
{
  ScspWrite16(0, 0x42A, 0x0123);
  EXPECT_EQ(0x0123, g_scsp.MainEnable);
  g_scsp.MainPending = 0x00FF;
  // A write to 0x42E clears the written bits of the main CPU's pending word, which reads at 0x42C:
  // 0x00FF less 0x000F gives 0x00F0.
  ScspWrite16(0, 0x42E, 0x000F);
  EXPECT_EQ(0x00F0, ScspRead16(0, 0x42C));
}

TEST_F(ScspRegisterTest, LfoResetAndSetUp)
{
  Slot(0, 4).PitchLfo.Phase = 0x1234;
  Slot(0, 4).AmpLfo.Phase = 0x4321;
  // Bit 15 resets both phases; bits 10-14 give LFOF 20, bits 8-9 pitch wave 2, bits 5-7 pitch
  // depth 3, bits 3-4 amplitude wave 1 and bits 0-2 amplitude depth 5.
  ScspWrite16(0, 4 << 5 | 0x12, uint16_t(0x8000 | 20 << 10 | 2 << 8 | 3 << 5 | 1 << 3 | 5));
  EXPECT_EQ(0, Slot(0, 4).PitchLfo.Phase);
  EXPECT_EQ(0, Slot(0, 4).AmpLfo.Phase);
  // LFOF 20 is 6.15 Hz; the step is that frequency as a fraction of 44100 Hz, scaled by 256 x 256.
  EXPECT_EQ(uint32_t(6.15f * 256.0f / 44100.0f * 256.0f), Slot(0, 4).PitchLfo.Step);
  EXPECT_EQ(2, Slot(0, 4).PitchLfo.Wave);
  EXPECT_EQ(3, Slot(0, 4).PitchLfo.Depth);
  EXPECT_EQ(1, Slot(0, 4).AmpLfo.Wave);
  EXPECT_EQ(5, Slot(0, 4).AmpLfo.Depth);
  // Depth 0 keeps the previous settings.
  ScspWrite16(0, 4 << 5 | 0x12, uint16_t(3 << 10));
  EXPECT_EQ(2, Slot(0, 4).PitchLfo.Wave);
  EXPECT_EQ(uint32_t(6.15f * 256.0f / 44100.0f * 256.0f), Slot(0, 4).PitchLfo.Step);
}

TEST_F(ScspRegisterTest, StatusTextShowsBothChips)
{
  SetupLoop16(1, 7, 0, 0, 100);
  KeyOn(1, 7);
  ScspMidiIn(1);
  ScspMidiIn(2);
  ScspRead16(0, 0x404);
  ScspWrite16(0, 0x41E, 0x0048);
  // pend=8 on chip 0 is the MIDI byte still queued (two in, one read). The MIDI fields are the
  // same for both chips, and only chip 0 shows the enable word written to 0x41E.
  EXPECT_EQ(" scsp0 pend=8 en=48 slots=0 midiIn=1 midiW=2 midiR=1 scsp1 pend=0 en=0 slots=1 midiIn=1 midiW=2 midiR=1",
            ScspGetDebugStatus());
}
