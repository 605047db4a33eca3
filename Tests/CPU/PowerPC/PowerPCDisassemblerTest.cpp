// The disassembler: the documented forms, and agreement with binutils' objdump on the
// mnemonic of every pattern.

#include "CPU/PowerPC/PowerPCDisasm.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace
{
  // One expected disassembly: the word, the address it sits at (used for branch targets), whether
  // simplified forms are allowed, the expected mnemonic and operand text, and whether the word
  // should be flagged as an invalid form.
  struct DisasmCase
  {
    uint32_t word;
    uint32_t address;
    bool simplified;
    const char* mnemonic;
    const char* operands;
    bool invalid;
  };

  // Prints a case as its word in eight hex digits plus " simplified", so a failing parameter shows
  // as, for example, 60000000 simplified.
  std::ostream& operator<<(std::ostream& os, const DisasmCase& c)
  {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", c.word);
    return os << text << (c.simplified ? " simplified" : "");
  }

  class PowerPCDisassemblerTest : public ::testing::TestWithParam<DisasmCase> {};

  TEST_P(PowerPCDisassemblerTest, ProducesText)
  {
    const DisasmCase& c = GetParam();
    char mnemonic[64], operands[128];
    // The return value is the invalid flag. Text is still produced for flagged forms, as lwzu
    // r3,0x04(r3) below shows, while an empty mnemonic and operands mark words with no encoding.
    bool invalid = PowerPCDisassemble(c.word, c.address, mnemonic, operands, sizeof(operands), c.simplified);
    EXPECT_STREQ(mnemonic, c.mnemonic);
    EXPECT_STREQ(operands, c.operands);
    EXPECT_EQ(invalid, c.invalid);
  }

  // Pairs of the same word show the rewrite: 0x60000000 is nop or ori r0,r0,0x0000, and addis
  // r3,0,0x1234 becomes li r3,0x12340000 with the immediate already shifted. Branch targets are
  // absolute: 0x4BFFFFFC at 0x1000 goes back 4 bytes to 0x0FFC. lswi of 9 bytes from r30 needs
  // r30, r31 and wraps to r0, so it is flagged while 8 bytes is not; lswi r3,r4,32 loads r3
  // through r10, which include r4, so it is flagged.
  INSTANTIATE_TEST_SUITE_P(Forms, PowerPCDisassemblerTest, ::testing::Values(
    DisasmCase { 0x60000000, 0, true, "nop", "", false },
    DisasmCase { 0x60000000, 0, false, "ori", "r0,r0,0x0000", false },
    DisasmCase { 0x7C641B78, 0, true, "mr", "r4,r3", false },
    DisasmCase { 0x7C641B79, 0, true, "mr.", "r4,r3", false },
    DisasmCase { 0x7C6418F8, 0, true, "not", "r4,r3", false },
    DisasmCase { 0x38600000, 0, true, "li", "r3,0x00000000", false },
    DisasmCase { 0x3860FFFF, 0, true, "li", "r3,0xFFFFFFFF", false },
    DisasmCase { 0x3863FFFF, 0, true, "addi", "r3,r3,-0x01", false },
    DisasmCase { 0x38600010, 0, false, "addi", "r3,0,0x10", false },
    DisasmCase { 0x3C638000, 0, true, "addi", "r3,r3,0x80000000", false },
    DisasmCase { 0x3C601234, 0, true, "li", "r3,0x12340000", false },
    DisasmCase { 0x3C601234, 0, false, "addis", "r3,0,0x1234", false },
    DisasmCase { 0x48000001, 0x1000, true, "bl", "0x00001000", false },
    DisasmCase { 0x4BFFFFFC, 0x1000, true, "b", "0x00000FFC", false },
    DisasmCase { 0x48000102, 0x1000, false, "ba", "0x00000100", false },
    DisasmCase { 0x4182000C, 0x1000, true, "bt", "cr0[eq],0x0000100C", false },
    DisasmCase { 0x4182000C, 0x1000, false, "bc", "0x0C,cr0[eq],0x0000100C", false },
    DisasmCase { 0x4099FFF9, 0x2000, true, "bfl", "cr6[gt],0x00001FF8", false },
    DisasmCase { 0x4200FFF8, 0x2000, true, "bc", "0x10,0,0x00001FF8", false },
    DisasmCase { 0x4E800020, 0, true, "bclr", "0x14,0", false },
    DisasmCase { 0x4E800421, 0, true, "bcctrl", "0x14,0", false },
    DisasmCase { 0x4C820020, 0, true, "bclr", "0x04,cr0[eq]", false },
    DisasmCase { 0x7C6802A6, 0, true, "mfspr", "r3,lr", false },
    DisasmCase { 0x7C7A03A6, 0, true, "mtspr", "srr0,r3", false },
    DisasmCase { 0x7C7043A6, 0, true, "mtspr", "sprg0,r3", false },
    DisasmCase { 0x7C7883A6, 0, true, "mtspr", "dbat0u,r3", false },
    DisasmCase { 0x7C72F2A6, 0, true, "mfspr", "r3,hash1", false },
    DisasmCase { 0x7C641AA6, 0, true, "mfspr", "r3,100", false },
    DisasmCase { 0x7C6C42E6, 0, true, "mftb", "r3,tbl", false },
    DisasmCase { 0x5463103A, 0, true, "rlwinm", "r3,r3,2,0xFFFFFFFC", false },
    DisasmCase { 0x5463103A, 0, false, "rlwinm", "r3,r3,2,0,29", false },
    DisasmCase { 0x546407C1, 0, true, "and.", "r4,r3,0x80000001", false },
    DisasmCase { 0x5064442E, 0, true, "rlwimi", "r4,r3,8,0x0000FF00", false },
    DisasmCase { 0x5C64283E, 0, true, "rlwnm", "r4,r3,r5,0xFFFFFFFF", false },
    DisasmCase { 0x7C642850, 0, true, "sub", "r3,r5,r4", false },
    DisasmCase { 0x7C642C11, 0, true, "subco.", "r3,r5,r4", false },
    DisasmCase { 0x7C642E15, 0, false, "addo.", "r3,r4,r5", false },
    DisasmCase { 0x64641234, 0, true, "ori", "r4,r3,0x12340000", false },
    DisasmCase { 0x74641234, 0, true, "andi.", "r4,r3,0x12340000", false },
    DisasmCase { 0x2C03FFFF, 0, true, "cmpi", "cr0,0,r3,-0x01", false },
    DisasmCase { 0x2B830010, 0, true, "cmpli", "cr7,0,r3,0x0010", false },
    DisasmCase { 0x7F832000, 0, true, "cmp", "cr7,0,r3,r4", false },
    DisasmCase { 0x80640008, 0, true, "lwz", "r3,0x08(r4)", false },
    DisasmCase { 0x8060FFF0, 0, true, "lwz", "r3,0xFFFFFFF0", false },
    DisasmCase { 0x84630004, 0, true, "lwzu", "r3,0x04(r3)", true },
    DisasmCase { 0x84640004, 0, true, "lwzu", "r3,0x04(r4)", false },
    DisasmCase { 0x94600004, 0, true, "stwu", "r3,0x04(r0)", true },
    DisasmCase { 0x7C6418EE, 0, true, "lbzux", "r3,r4,r3", false },
    DisasmCase { 0x7C6320EE, 0, true, "lbzux", "r3,r3,r4", true },
    DisasmCase { 0x7FC3442A, 0, true, "lswx", "r30,r3,r8", false },
    DisasmCase { 0x7FC3F42A, 0, true, "lswx", "r30,r3,r30", true },
    DisasmCase { 0x7FC044AA, 0, true, "lswi", "r30,0,8", false },
    DisasmCase { 0x7FC344AA, 0, true, "lswi", "r30,r3,8", false },
    DisasmCase { 0x7FC04CAA, 0, true, "lswi", "r30,0,9", true },
    DisasmCase { 0x7C6004AA, 0, true, "lswi", "r3,0,32", false },
    DisasmCase { 0x7C6404AA, 0, true, "lswi", "r3,r4,32", true },
    DisasmCase { 0x7C64292D, 0, true, "stwcx.", "r3,r4,r5", false },
    DisasmCase { 0x7C64292C, 0, true, "", "", true },
    DisasmCase { 0xC8240010, 0, true, "lfd", "f1,0x10(r4)", false },
    DisasmCase { 0xD4240010, 0, true, "stfsu", "f1,0x10(r4)", false },
    DisasmCase { 0x7C2325AE, 0, true, "stfdx", "f1,r3,r4", false },
    DisasmCase { 0xFC22187A, 0, true, "fmadd", "f1,f2,f1,f3", false },
    DisasmCase { 0xEC22182B, 0, true, "fadds.", "f1,f2,f3", false },
    DisasmCase { 0xFC2218AA, 0, true, "", "", true },
    DisasmCase { 0xFF811000, 0, true, "fcmpu", "cr7,f1,f2", false },
    DisasmCase { 0xFC20048E, 0, true, "mffs", "f1", false },
    DisasmCase { 0xFDFE158E, 0, true, "mtfsf", "0xFF,f2", false },
    DisasmCase { 0xFF80F10D, 0, true, "mtfsfi.", "cr7,0xF", false },
    DisasmCase { 0xFC60004C, 0, true, "mtfsb1", "fpscr[3]", false },
    DisasmCase { 0x4C1C0000, 0, true, "mcrf", "cr0,cr7", false },
    DisasmCase { 0x4C221A42, 0, true, "creqv", "cr0[gt],cr0[eq],cr0[so]", false },
    DisasmCase { 0x7C6FF120, 0, true, "mtcrf", "0xFF,r3", false },
    DisasmCase { 0x7C6004A6, 0, true, "mfsr", "r3,sr0", false },
    DisasmCase { 0x7C6F21E4, 0, true, "", "", true },
    DisasmCase { 0x7C6021E4, 0, true, "mtsrin", "r3,r4", false },
    DisasmCase { 0x7C002264, 0, true, "tlbie", "r4", false },
    DisasmCase { 0x7C0327EC, 0, true, "dcbz", "r3,r4", false },
    DisasmCase { 0x7C0027EC, 0, true, "dcbz", "0,r4", false },
    DisasmCase { 0x0FE00000, 0, true, "twi", "31,r0,0x00", false },
    DisasmCase { 0x7C832008, 0, true, "tw", "4,r3,r4", false },
    DisasmCase { 0x7C641E70, 0, true, "srawi", "r4,r3,3", false },
    DisasmCase { 0x44000002, 0, true, "sc", "", false },
    DisasmCase { 0x44000000, 0, true, "", "", true },
    DisasmCase { 0x4C000064, 0, true, "rfi", "", false },
    DisasmCase { 0x00000000, 0, true, "", "", true }));

  TEST(PowerPCDisassembler, CutsOperandsToTheGivenSize)
  {
    // Six bytes hold only five characters and the terminator, so the operands of add r3,r4,r5 stop
    // after r3,r4 while the mnemonic is whole and the word still counts as valid.
    char mnemonic[64], operands[6];
    EXPECT_FALSE(PowerPCDisassemble(0x7C642A14, 0, mnemonic, operands, sizeof(operands), false));
    EXPECT_STREQ(mnemonic, "add");
    EXPECT_STREQ(operands, "r3,r4");
  }

  // Mask bits are numbered from the most significant bit as 0. When the start comes after the end,
  // the mask wraps, so (31,0) sets the bottom and top bits and (4,3) sets all 32.
  TEST(PowerPCDisassembler, MaskWrapsAround)
  {
    EXPECT_EQ(PowerPCDisasmMask(0, 31), 0xFFFFFFFFu);
    EXPECT_EQ(PowerPCDisasmMask(16, 31), 0x0000FFFFu);
    EXPECT_EQ(PowerPCDisasmMask(31, 0), 0x80000001u);
    // (5,5) is the single bit five places below the top, 1 << 26.
    EXPECT_EQ(PowerPCDisasmMask(5, 5), 0x04000000u);
    EXPECT_EQ(PowerPCDisasmMask(4, 3), 0xFFFFFFFFu);
  }

  // The SPR number arrives with its two five-bit halves swapped, as in the instruction field, and
  // the name is appended to whatever text is already in the buffer.
  TEST(PowerPCDisassembler, SprNamesAppend)
  {
    char text[32] = "x:";
    PowerPCSPRName(text, (8 << 5) | 0); // lr, halves swapped
    EXPECT_STREQ(text, "x:lr");
    char number[32] = "";
    // 1013 is swapped by the same rule: its low five bits move up and its high bits move down.
    PowerPCSPRName(number, (1013 & 31) << 5 | (1013 >> 5));
    EXPECT_STREQ(number, "dabr");
    char unknown[32] = "";
    PowerPCSPRName(unknown, (1012 & 31) << 5 | (1012 >> 5));
    // A number with no name is appended in decimal.
    EXPECT_STREQ(unknown, "1012");
  }

#ifdef KESTREL_PPC_OBJDUMP
  // Every pattern with random operand fields: this disassembler (without simplified
  // forms) must name each word as objdump does in its raw mode.
  TEST(PowerPCDisassembler, MnemonicsAgreeWithObjdump)
  {
    // The operand bits of each major form; random values go only there, so that every
    // word is a valid encoding of the pattern chosen.
    std::vector<uint32_t> words;
    // A fixed seed with a xorshift step gives the same words on each run, so any disagreement can
    // be reproduced.
    uint32_t seed = 0x2468ACE1;
    auto next = [&seed]() {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return seed;
    };
    const uint32_t bases[] = {
      0x7C000214, 0x7C000014, 0x7C000114, 0x38000000, 0x30000000, 0x34000000, 0x3C000000, 0x7C0001D4, 0x7C000194,
      0x7C000038, 0x7C000078, 0x70000000, 0x74000000, 0x48000000, 0x40000000, 0x4C000420, 0x4C000020, 0x7C000000,
      0x2C000000, 0x7C000040, 0x28000000, 0x7C000034, 0x4C000202, 0x4C000102, 0x4C000242, 0x4C0001C2, 0x4C000042,
      0x4C000382, 0x4C000342, 0x4C000182, 0x7C0000AC, 0x7C0003AC, 0x7C00006C, 0x7C00022C, 0x7C0001EC, 0x7C0007EC,
      0x7C0003D6, 0x7C000396, 0x7C00026C, 0x7C00036C, 0x7C0006AC, 0x7C000238, 0x7C000774, 0x7C000734, 0xFC000210,
      0xFC00002A, 0xEC00002A, 0xFC000040, 0xFC000000, 0xFC00001C, 0xFC00001E, 0xFC000024, 0xEC000024, 0xFC00003A,
      0xEC00003A, 0xFC000090, 0xFC000038, 0xEC000038, 0xFC000032, 0xEC000032, 0xFC000110, 0xFC000050, 0xFC00003E,
      0xEC00003E, 0xFC00003C, 0xEC00003C, 0xEC000030, 0xFC000018, 0xFC000034, 0xFC00002E, 0xFC00002C, 0xEC00002C,
      0xFC000028, 0xEC000028, 0x7C0007AC, 0x4C00012C, 0x88000000, 0x8C000000, 0x7C0000EE, 0x7C0000AE, 0xC8000000,
      0xCC000000, 0x7C0004EE, 0x7C0004AE, 0xC0000000, 0xC4000000, 0x7C00046E, 0x7C00042E, 0xA8000000, 0xAC000000,
      0x7C0002EE, 0x7C0002AE, 0x7C00062C, 0xA0000000, 0xA4000000, 0x7C00026E, 0x7C00022E, 0xB8000000, 0x7C0004AA,
      0x7C00042A, 0x7C000028, 0x7C00042C, 0x80000000, 0x84000000, 0x7C00006E, 0x7C00002E, 0x4C000000, 0xFC000080,
      0x7C000400, 0x7C000026, 0xFC00048E, 0x7C0000A6, 0x7C0002A6, 0x7C0004A6, 0x7C000526, 0x7C000120, 0xFC00008C,
      0xFC00004C, 0xFC00058E, 0xFC00010C, 0x7C000124, 0x7C0003A6, 0x7C0001A4, 0x7C0001E4, 0x7C000096, 0x7C000016,
      0x1C000000, 0x7C0001D6, 0x7C0003B8, 0x7C0000D0, 0x7C0000F8, 0x7C000378, 0x7C000338, 0x60000000, 0x64000000,
      0x4C000064, 0x50000000, 0x54000000, 0x5C000000, 0x44000002, 0x7C000030, 0x7C000630, 0x7C000670, 0x7C000430,
      0x98000000, 0x9C000000, 0x7C0001EE, 0x7C0001AE, 0xD8000000, 0xDC000000, 0x7C0005EE, 0x7C0005AE, 0x7C0007AE,
      0xD0000000, 0xD4000000, 0x7C00056E, 0x7C00052E, 0xB0000000, 0x7C00072C, 0xB4000000, 0x7C00036E, 0x7C00032E,
      0xBC000000, 0x7C0005AA, 0x7C00052A, 0x90000000, 0x7C00052C, 0x7C00012D, 0x94000000, 0x7C00016E, 0x7C00012E,
      0x7C000050, 0x7C000010, 0x7C000110, 0x20000000, 0x7C0001D0, 0x7C000190, 0x7C0004AC, 0x7C0002E4, 0x7C000264,
      0x7C00046C, 0x7C000008, 0x0C000000, 0x7C000278, 0x68000000, 0x6C000000, 0x7C0007A4, 0x7C0007E4,
    };
    // Fill operand fields by trying random bits and keeping the first word that this
    // disassembler still names as the base does; words that need a special register
    // name or a valid special register number are left as the base.
    char baseName[64], name[64], ops[128];
    for (uint32_t base : bases)
    {
      // The base's own name, taken without simplified forms, is what each variant must match once
      // its suffixes are removed.
      PowerPCDisassemble(base, 0, baseName, ops, sizeof(ops), false);
      words.push_back(base);
      // With at most 200 tries and 6 kept words per base, each base adds between 1 and 7 words.
      for (int tries = 0, kept = 0; tries < 200 && kept < 6; tries++)
      {
        // Only the primary opcode, the top six bits, comes from the base; every other bit is
        // random, so the extended opcode can change and many tries name a different pattern.
        uint32_t w = (base & 0xFC000000) | (next() & 0x03FFFFFF);
        // Words that this disassembler flags as invalid or cannot name are not sent, since there
        // would be no mnemonic to compare.
        if (PowerPCDisassemble(w, 0, name, ops, sizeof(ops), false) || std::strcmp(name, "") == 0)
          continue;
        std::string n = name;
        // Trailing '.', 'o', 'l' and 'a' are stripped one at a time until the name matches the
        // base, so record, overflow, link and absolute variants count as the same pattern; for
        // example, addo. reduces to add and stops there.
        while (!n.empty() && (n.back() == '.' || n.back() == 'o' || n.back() == 'l' || n.back() == 'a') && n != baseName)
          n.pop_back();
        if (n != baseName)
          continue;
        words.push_back(w);
        kept++;
      }
    }

    // The temporary directory holds both the binary and objdump's listing.
    CTempDir dir;
    std::string binary = dir.File("words.bin");
    {
      std::ofstream out(binary, std::ios::binary);
      for (uint32_t w : words)
      {
        // Each word is written most significant byte first, matching the -EB option passed to
        // objdump.
        char bytes[4] = { char(w >> 24), char(w >> 16), char(w >> 8), char(w) };
        out.write(bytes, 4);
      }
    }
    std::string listing = dir.File("listing.txt");
    // -b binary reads the file as raw bytes, -M raw turns off objdump's simplified forms to match
    // the false flag used here, and the shell redirect sends the listing to a file.
    std::string command = std::string(KESTREL_PPC_OBJDUMP) + " -D -b binary -m powerpc:common -M raw,603 -EB " + binary + " > " + listing;
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::ifstream in(listing);
    std::string line;
    size_t compared = 0;
    while (std::getline(in, line))
    {
      unsigned offset = 0, b0, b1, b2, b3;
      char text[256] = "";
      // Only instruction lines parse into an offset, four bytes and text; headers and blank lines
      // give fewer than six fields and are skipped.
      if (std::sscanf(line.c_str(), " %x: %x %x %x %x %255[^\n]", &offset, &b0, &b1, &b2, &b3, text) < 6)
        continue;
      std::istringstream fields(text);
      std::string theirs;
      fields >> theirs;
      if (theirs == ".long")
        continue; // a form objdump does not know for this processor
      // The word is rebuilt from objdump's bytes and disassembled at objdump's offset, so both
      // sides describe the same word at the same address.
      uint32_t w = b0 << 24 | b1 << 16 | b2 << 8 | b3;
      char mnemonic[64], operands[128];
      PowerPCDisassemble(w, offset, mnemonic, operands, sizeof(operands), false);
      char hex[16];
      std::snprintf(hex, sizeof(hex), "%08X", w);
      EXPECT_EQ(std::string(mnemonic), theirs) << hex << " " << operands;
      compared++;
    }
    // More than nine tenths of the words must have been compared. For example, with 1000 words,
    // more than 900 lines must parse and not come back as .long.
    EXPECT_GT(compared, words.size() * 9 / 10);
  }
#endif
}
