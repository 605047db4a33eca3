// A table of instruction patterns, tried in order after the simplified forms.

#include "CPU/PowerPC/PowerPCDisasm.h"

#include <cstdio>
#include <cstring>

namespace
{
  // Bits of Pattern::flags. The table passes them as plain numbers: 2 is kRc, 3 is kOE|kRc, 4 is
  // kLK, 12 is kLK|kAA, and 16, 32, 64 and 128 are the four validity flags below. The first four
  // add mnemonic suffixes in PowerPCDisassemble. The other four make it return true (invalid form)
  // under register conditions, after the text is written.
  enum Flags : uint32_t
  {
    // Adds "o" when word bit 0x400 is set. For format 10 it also puts 0x400 into the mask, so the
    // o and non-o words share one pattern.
    kOE = 1,
    // Adds "." when word bit 0 is set.
    kRc = 2,
    // Adds "l" when word bit 0 is set, the same bit that kRc tests. Only branch entries carry it.
    kLK = 4,
    // Adds "a" when word bit 0x2 is set. BranchTarget reads the same bit to choose an absolute
    // target.
    kAA = 8,
    // Invalid when RA is 0 or RA equals RD.
    kLoadUpdate = 16,
    // Invalid only when RA is 0. Both the store-with-update entries and the floating-point
    // load-with-update entries carry this flag.
    kStoreUpdate = 32,
    // Invalid when LswiOverlaps finds RA among the registers being loaded.
    kLswi = 64,
    // Invalid when RA or RB equals RD.
    kLswx = 128,
  };

  // One table row. A word matches when (word & ~mask) == match. Rows are tried in order and the
  // first match wins, so a row placed earlier hides any later row whose bits overlap it.
  struct Pattern
  {
    // The base name, without suffixes. PowerPCDisassemble copies it and then appends o, ., l or a.
    const char* mnemonic;
    // Opcode bits built with OP or XOP, sometimes ORed with a fixed low bit, as for sc and stwcx.
    // Any bit of match that also lies in mask can never be equal to a masked word, so such a row
    // would never match.
    uint32_t match;
    uint32_t mask; // the operand bits; every other bit must equal match
    // Chooses both the mask (FormatMask) and the operand layout (the switch in Operands). A new
    // format number needs a case in both places.
    uint32_t format;
    uint32_t flags;
  };

  // Puts the primary opcode in the top six bits, e.g. OP(14) = 0x38000000.
  constexpr uint32_t OP(uint32_t p) { return p << 26; }
  // Adds the extended opcode at bits 1-10, e.g. XOP(31, 266) = 0x7C000000 | 0x214 = 0x7C000214.
  constexpr uint32_t XOP(uint32_t p, uint32_t x) { return p << 26 | x << 1; }

  // The operand bits of each format.
  constexpr uint32_t FormatMask(uint32_t format, uint32_t flags)
  {
    // Formats share a mask when their operand fields cover the same bits. A format with no case
    // gets the default.
    switch (format)
    {
    // A zero mask means the whole word must equal match exactly, so any nonzero operand bits make
    // the word unmatched.
    case 0: return 0;
    case 7: case 8: return 0x03BFFFFF;
    case 9: case 16: case 17: case 33: case 34: case 37: case 38: case 39: return 0x03FFF800;
    // XO-form. With kOE the mask frees both bit 0x400 and bit 0. With only kRc it frees bit 0.
    // With no flags, both bits must be zero; for example, lbzux (flags 16) does not match a word
    // with bit 0 set.
    case 10:
      if (flags & kOE)
        return 0x03FFFC01;
      return (flags & kRc) ? 0x03FFF801 : 0x03FFF800;
    case 13: case 35: case 44: return 0x03FFF801;
    case 19: return 0x03BFF800;
    case 20: return 0x03FF0001;
    case 21: return 0x001FF800;
    case 22: return 0x03E0F801;
    case 23: return 0x039FF800;
    case 24: return 0x039C0000;
    case 25: return 0x03800000;
    case 26: return 0x03E00000;
    case 27: case 28: return 0x03EF0000;
    case 29: case 30: return 0x03E00001;
    case 31: return 0x0380F001;
    case 32: return 0x0000F800;
    case 36: return 0x03FF0001;
    case 40: return 0x03EFF000;
    case 41: return 0x01FEF801;
    case 42: return 0x03FF0401;
    case 43: return 0x03FFFFC1;
    case 45: return 0x03FF07C1;
    case 48: return 0x03E0F800;
    default: return 0x03FFFFFF; // D, I, B and M forms: every bit below the opcode
    }
  }

  // Computes the mask at compile time from format and flags, so each table row lists only its
  // name, match, format and flags.
  constexpr Pattern P(const char* m, uint32_t match, uint32_t format, uint32_t flags = 0)
  {
    return { m, match, FormatMask(format, flags), format, flags };
  }

  // Searched linearly by PowerPCDisassemble, and only after the simplified forms have had their
  // chance.
  constexpr Pattern kPatterns[] = {
    P("add", XOP(31, 266), 10, 3), P("addc", XOP(31, 10), 10, 3), P("adde", XOP(31, 138), 10, 3),
    P("addi", OP(14), 3), P("addic", OP(12), 5), P("addic.", OP(13), 5), P("addis", OP(15), 4),
    P("addme", XOP(31, 234), 42, 3), P("addze", XOP(31, 202), 42, 3), P("and", XOP(31, 28), 13, 2),
    P("andc", XOP(31, 60), 13, 2), P("andi.", OP(28), 6), P("andis.", OP(29), 6), P("b", OP(18), 1, 12),
    P("bc", OP(16), 2, 12), P("bcctr", XOP(19, 528), 36, 4), P("bclr", XOP(19, 16), 36, 4),
    P("cmp", XOP(31, 0), 19), P("cmpi", OP(11), 7), P("cmpl", XOP(31, 32), 19), P("cmpli", OP(10), 8),
    P("cntlzw", XOP(31, 26), 20, 2), P("crand", XOP(19, 257), 37), P("crandc", XOP(19, 129), 37),
    P("creqv", XOP(19, 289), 37), P("crnand", XOP(19, 225), 37), P("crnor", XOP(19, 33), 37),
    P("cror", XOP(19, 449), 37), P("crorc", XOP(19, 417), 37), P("crxor", XOP(19, 193), 37),
    P("dcba", XOP(31, 758), 21), P("dcbf", XOP(31, 86), 21), P("dcbi", XOP(31, 470), 21),
    P("dcbst", XOP(31, 54), 21), P("dcbt", XOP(31, 278), 21), P("dcbtst", XOP(31, 246), 21),
    P("dcbz", XOP(31, 1014), 21), P("divw", XOP(31, 491), 10, 3), P("divwu", XOP(31, 459), 10, 3),
    P("eciwx", XOP(31, 310), 9), P("ecowx", XOP(31, 438), 9), P("eieio", XOP(31, 854), 0),
    P("eqv", XOP(31, 284), 13, 2), P("extsb", XOP(31, 954), 20, 2), P("extsh", XOP(31, 922), 20, 2),
    P("fabs", XOP(63, 264), 22, 2), P("fadd", XOP(63, 21), 44, 2), P("fadds", XOP(59, 21), 44, 2),
    P("fcmpo", XOP(63, 32), 23), P("fcmpu", XOP(63, 0), 23), P("fctiw", XOP(63, 14), 22, 2),
    P("fctiwz", XOP(63, 15), 22, 2), P("fdiv", XOP(63, 18), 44, 2), P("fdivs", XOP(59, 18), 44, 2),
    P("fmadd", XOP(63, 29), 43, 2), P("fmadds", XOP(59, 29), 43, 2), P("fmr", XOP(63, 72), 22, 2),
    P("fmsub", XOP(63, 28), 43, 2), P("fmsubs", XOP(59, 28), 43, 2), P("fmul", XOP(63, 25), 45, 2),
    P("fmuls", XOP(59, 25), 45, 2), P("fnabs", XOP(63, 136), 22, 2), P("fneg", XOP(63, 40), 22, 2),
    P("fnmadd", XOP(63, 31), 43, 2), P("fnmadds", XOP(59, 31), 43, 2), P("fnmsub", XOP(63, 30), 43, 2),
    P("fnmsubs", XOP(59, 30), 43, 2), P("fres", XOP(59, 24), 22, 2), P("frsp", XOP(63, 12), 22, 2),
    P("frsqrte", XOP(63, 26), 22, 2), P("fsel", XOP(63, 23), 43, 2), P("fsqrt", XOP(63, 22), 22, 2),
    P("fsqrts", XOP(59, 22), 22, 2), P("fsub", XOP(63, 20), 44, 2), P("fsubs", XOP(59, 20), 44, 2),
    P("icbi", XOP(31, 982), 21), P("isync", XOP(19, 150), 0), P("lbz", OP(34), 11),
    P("lbzu", OP(35), 12, 16), P("lbzux", XOP(31, 119), 10, 16), P("lbzx", XOP(31, 87), 9),
    P("lfd", OP(50), 14), P("lfdu", OP(51), 15, 32), P("lfdux", XOP(31, 631), 17, 32),
    P("lfdx", XOP(31, 599), 16), P("lfs", OP(48), 14), P("lfsu", OP(49), 15, 32),
    P("lfsux", XOP(31, 567), 17, 32), P("lfsx", XOP(31, 535), 16), P("lha", OP(42), 11),
    P("lhau", OP(43), 12, 16), P("lhaux", XOP(31, 375), 10, 16), P("lhax", XOP(31, 343), 9),
    P("lhbrx", XOP(31, 790), 9), P("lhz", OP(40), 11), P("lhzu", OP(41), 12, 16),
    P("lhzux", XOP(31, 311), 10, 16), P("lhzx", XOP(31, 279), 9), P("lmw", OP(46), 11),
    P("lswi", XOP(31, 597), 34, 64), P("lswx", XOP(31, 533), 9, 128), P("lwarx", XOP(31, 20), 9),
    P("lwbrx", XOP(31, 534), 9), P("lwz", OP(32), 11), P("lwzu", OP(33), 12, 16),
    P("lwzux", XOP(31, 55), 10, 16), P("lwzx", XOP(31, 23), 9), P("mcrf", XOP(19, 0), 24),
    P("mcrfs", XOP(63, 64), 24), P("mcrxr", XOP(31, 512), 25), P("mfcr", XOP(31, 19), 26),
    P("mffs", XOP(63, 583), 29, 2), P("mfmsr", XOP(31, 83), 26), P("mfspr", XOP(31, 339), 38),
    P("mfsr", XOP(31, 595), 27), P("mfsrin", XOP(31, 659), 48), P("mftb", XOP(31, 371), 38),
    P("mtcrf", XOP(31, 144), 40), P("mtfsb0", XOP(63, 70), 30, 2), P("mtfsb1", XOP(63, 38), 30, 2),
    P("mtfsf", XOP(63, 711), 41, 2), P("mtfsfi", XOP(63, 134), 31, 2), P("mtmsr", XOP(31, 146), 26),
    P("mtspr", XOP(31, 467), 39), P("mtsr", XOP(31, 210), 28), P("mtsrin", XOP(31, 242), 48),
    P("mulhw", XOP(31, 75), 10, 2), P("mulhwu", XOP(31, 11), 10, 2), P("mulli", OP(7), 5),
    P("mullw", XOP(31, 235), 10, 3), P("nand", XOP(31, 476), 13, 2), P("neg", XOP(31, 104), 42, 3),
    P("nor", XOP(31, 124), 13, 2), P("or", XOP(31, 444), 13, 2), P("orc", XOP(31, 412), 13, 2),
    P("ori", OP(24), 6), P("oris", OP(25), 6), P("rfi", XOP(19, 50), 0), P("rlwimi", OP(20), 46, 2),
    P("rlwinm", OP(21), 46, 2), P("rlwnm", OP(23), 47, 2), P("sc", OP(17) | 2, 0),
    P("slw", XOP(31, 24), 13, 2), P("sraw", XOP(31, 792), 13, 2), P("srawi", XOP(31, 824), 35, 2),
    P("srw", XOP(31, 536), 13, 2), P("stb", OP(38), 11), P("stbu", OP(39), 12, 32),
    P("stbux", XOP(31, 247), 10, 32), P("stbx", XOP(31, 215), 9), P("stfd", OP(54), 14),
    P("stfdu", OP(55), 15, 32), P("stfdux", XOP(31, 759), 17, 32), P("stfdx", XOP(31, 727), 16),
    P("stfiwx", XOP(31, 983), 16), P("stfs", OP(52), 14), P("stfsu", OP(53), 15, 32),
    P("stfsux", XOP(31, 695), 17, 32), P("stfsx", XOP(31, 663), 16), P("sth", OP(44), 11),
    P("sthbrx", XOP(31, 918), 9), P("sthu", OP(45), 12, 32), P("sthux", XOP(31, 439), 10, 32),
    P("sthx", XOP(31, 407), 9), P("stmw", OP(47), 11), P("stswi", XOP(31, 725), 34),
    P("stswx", XOP(31, 661), 9), P("stw", OP(36), 11), P("stwbrx", XOP(31, 662), 9),
    P("stwcx.", XOP(31, 150) | 1, 9), P("stwu", OP(37), 12, 32), P("stwux", XOP(31, 183), 10, 32),
    P("stwx", XOP(31, 151), 9), P("subf", XOP(31, 40), 10, 3), P("subfc", XOP(31, 8), 10, 3),
    P("subfe", XOP(31, 136), 10, 3), P("subfic", OP(8), 5), P("subfme", XOP(31, 232), 42, 3),
    P("subfze", XOP(31, 200), 42, 3), P("sync", XOP(31, 598), 0), P("tlbia", XOP(31, 370), 0),
    P("tlbie", XOP(31, 306), 32), P("tlbsync", XOP(31, 566), 0), P("tw", XOP(31, 4), 33),
    P("twi", OP(3), 18), P("xor", XOP(31, 316), 13, 2), P("xori", OP(26), 6), P("xoris", OP(27), 6),
    P("tlbld", XOP(31, 978), 32), P("tlbli", XOP(31, 1010), 32),
  };
  // Catches rows that are added or removed without updating the count.
  static_assert(sizeof(kPatterns) / sizeof(kPatterns[0]) == 190);

  // Indexed by the low two bits of a condition-register bit number.
  const char* const kCrBitNames[4] = { "lt", "gt", "eq", "so" };

  // Each extractor shifts the word down and keeps 5 bits (3 bits for the CR fields). Operands
  // reuses RD for BO, TO and the source register, and RA for BI.
  uint32_t RD(uint32_t w) { return (w >> 21) & 31; }
  uint32_t RA(uint32_t w) { return (w >> 16) & 31; }
  uint32_t RB(uint32_t w) { return (w >> 11) & 31; }
  // Also used as MB of the rotates and as FRC of the A-form floating-point instructions.
  uint32_t RC(uint32_t w) { return (w >> 6) & 31; }
  // Bits 1-5. This field never overlaps bit 0, the Rc bit.
  uint32_t ME(uint32_t w) { return (w >> 1) & 31; }
  uint32_t CRFD(uint32_t w) { return (w >> 23) & 7; }
  uint32_t CRFS(uint32_t w) { return (w >> 18) & 7; }
  // Sign-extends the low 16 bits, e.g. 0xFFF0 becomes 0xFFFFFFF0 and 0x7FFF stays 0x00007FFF.
  uint32_t SIMM(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }

  // Example: the word 0x4BFFFFFC at address 0x1000 has opcode 18 and field 0x03FFFFFC. Shifting
  // left 6 gives 0xFFFFFF00, and an arithmetic shift right 6 gives -4, so the target is 0xFFC.
  uint32_t BranchTarget(uint32_t w, uint32_t address)
  {
    uint32_t offset;
    // The shift left then arithmetic right by 6 sign-extends bit 25, the top bit of the 24-bit
    // displacement.
    if ((w >> 26) == 18)
      offset = static_cast<uint32_t>(static_cast<int32_t>((w & 0x03FFFFFC) << 6) >> 6);
    else
      offset = SIMM(w) & ~3u;
    // With bit 0x2 set the target is the displacement itself. Otherwise it is relative, and the
    // unsigned addition wraps around 0xFFFFFFFF.
    return offset + ((w & 2) ? 0 : address);
  }

  // Signed hexadecimal with at least two digits, e.g. 0xFFF0 gives "-0x10", 0x0005 gives "0x05",
  // and 0x8000 gives "-0x8000".
  void SimmText(char* text, size_t size, uint32_t w)
  {
    uint32_t v = w & 0xFFFF;
    if (v & 0x8000)
      std::snprintf(text, size, "-0x%02X", 0x10000 - v);
    else
      std::snprintf(text, size, "0x%02X", v);
  }

  // "crN[name]" of a CR bit.
  void CrBit(char* text, size_t size, uint32_t bit)
  {
    // Example: bit 6 gives 6 >> 2 = 1 and 6 & 3 = 2, so the text is "cr1[eq]".
    std::snprintf(text, size, "cr%u[%s]", bit >> 2, kCrBitNames[bit & 3]);
  }

  // lswi fills ceil(NB / 4) registers starting at RD and wraps from r31 to r0. Example: RD 30 and
  // NB 12 load r30, r31 and r0, so RA 0 overlaps.
  bool LswiOverlaps(uint32_t w)
  {
    // An NB field of 0 means 32 bytes.
    uint32_t nb = RB(w) ? RB(w) : 32;
    uint32_t count = (nb + 3) / 4;
    for (uint32_t i = 0; i < count; i++)
    {
      // The & 31 makes the run of registers wrap past r31.
      if (((RD(w) + i) & 31) == RA(w))
        return true;
    }
    return false;
  }

  // Writes the operand text for p.format into out, cut to size by snprintf. A format with no case
  // leaves out as the empty string that PowerPCDisassemble wrote.
  void Operands(const Pattern& p, uint32_t w, uint32_t address, char* out, size_t size)
  {
    // Big enough for the longest SimmText result, "-0x8000". It is filled for every format,
    // including formats that never print it.
    char simm[16];
    SimmText(simm, sizeof(simm), w);
    char bit[3][16];
    switch (p.format)
    {
    case 0: break;
    case 1: std::snprintf(out, size, "0x%08X", BranchTarget(w, address)); break;
    // When BO has bit 0x10 set, the condition bit is not tested, so BI is printed as a plain
    // number instead of a CR bit name. Case 36 does the same.
    case 2:
      if (RD(w) & 16)
        std::snprintf(out, size, "0x%02X,%u,0x%08X", RD(w), RA(w), BranchTarget(w, address));
      else
        std::snprintf(out, size, "0x%02X,cr%u[%s],0x%08X", RD(w), RA(w) >> 2, kCrBitNames[RA(w) & 3], BranchTarget(w, address));
      break;
    case 3:
      // A zero RA field reads as the value 0 in this form, so it is printed as "0" rather than
      // "r0". Cases 4, 9, 16, 21 and 34 follow the same rule.
      if (RA(w))
        std::snprintf(out, size, "r%u,r%u,%s", RD(w), RA(w), simm);
      else
        std::snprintf(out, size, "r%u,0,%s", RD(w), simm);
      break;
    case 4:
      if (RA(w))
        std::snprintf(out, size, "r%u,r%u,0x%04X", RD(w), RA(w), w & 0xFFFF);
      else
        std::snprintf(out, size, "r%u,0,0x%04X", RD(w), w & 0xFFFF);
      break;
    case 5: std::snprintf(out, size, "r%u,r%u,%s", RD(w), RA(w), simm); break;
    // For the logical immediates RA is the destination, so it is printed before the RD field.
    case 6: std::snprintf(out, size, "r%u,r%u,0x%04X", RA(w), RD(w), w & 0xFFFF); break;
    case 7: std::snprintf(out, size, "cr%u,%u,r%u,%s", CRFD(w), (w >> 21) & 1, RA(w), simm); break;
    case 8: std::snprintf(out, size, "cr%u,%u,r%u,0x%04X", CRFD(w), (w >> 21) & 1, RA(w), w & 0xFFFF); break;
    case 9:
      if (RA(w))
        std::snprintf(out, size, "r%u,r%u,r%u", RD(w), RA(w), RB(w));
      else
        std::snprintf(out, size, "r%u,0,r%u", RD(w), RB(w));
      break;
    case 10: std::snprintf(out, size, "r%u,r%u,r%u", RD(w), RA(w), RB(w)); break;
    // With RA 0 the displacement is printed as a sign-extended absolute address, e.g. the
    // immediate 0xFFF0 gives "r3,0xFFFFFFF0".
    case 11: case 14:
    {
      const char* reg = p.format == 11 ? "r" : "f";
      if (RA(w))
        std::snprintf(out, size, "%s%u,%s(r%u)", reg, RD(w), simm, RA(w));
      else
        std::snprintf(out, size, "%s%u,0x%08X", reg, RD(w), SIMM(w));
      break;
    }
    // Update forms print (r0) as a register. PowerPCDisassemble reports RA 0 in these forms as
    // invalid.
    case 12: std::snprintf(out, size, "r%u,%s(r%u)", RD(w), simm, RA(w)); break;
    // X-form logical operations: the destination RA comes first, then the source in the RD field,
    // then RB.
    case 13: std::snprintf(out, size, "r%u,r%u,r%u", RA(w), RD(w), RB(w)); break;
    case 15: std::snprintf(out, size, "f%u,%s(r%u)", RD(w), simm, RA(w)); break;
    case 16:
      if (RA(w))
        std::snprintf(out, size, "f%u,r%u,r%u", RD(w), RA(w), RB(w));
      else
        std::snprintf(out, size, "f%u,0,r%u", RD(w), RB(w));
      break;
    case 17: std::snprintf(out, size, "f%u,r%u,r%u", RD(w), RA(w), RB(w)); break;
    case 18: std::snprintf(out, size, "%u,r%u,%s", RD(w), RA(w), simm); break;
    case 19: std::snprintf(out, size, "cr%u,%u,r%u,r%u", CRFD(w), (w >> 21) & 1, RA(w), RB(w)); break;
    case 20: std::snprintf(out, size, "r%u,r%u", RA(w), RD(w)); break;
    case 21:
      if (RA(w))
        std::snprintf(out, size, "r%u,r%u", RA(w), RB(w));
      else
        std::snprintf(out, size, "0,r%u", RB(w));
      break;
    case 22: std::snprintf(out, size, "f%u,f%u", RD(w), RB(w)); break;
    case 23: std::snprintf(out, size, "cr%u,f%u,f%u", CRFD(w), RA(w), RB(w)); break;
    case 24: std::snprintf(out, size, "cr%u,cr%u", CRFD(w), CRFS(w)); break;
    case 25: std::snprintf(out, size, "cr%u", CRFD(w)); break;
    case 26: std::snprintf(out, size, "r%u", RD(w)); break;
    // The segment register number is 4 bits at bit 16.
    case 27: std::snprintf(out, size, "r%u,sr%u", RD(w), (w >> 16) & 15); break;
    case 28: std::snprintf(out, size, "sr%u,r%u", (w >> 16) & 15, RD(w)); break;
    case 29: std::snprintf(out, size, "f%u", RD(w)); break;
    case 30: std::snprintf(out, size, "fpscr[%u]", RD(w)); break;
    case 31: std::snprintf(out, size, "cr%u,0x%X", CRFD(w), (w >> 12) & 15); break;
    case 32: std::snprintf(out, size, "r%u", RB(w)); break;
    case 33: std::snprintf(out, size, "%u,r%u,r%u", RD(w), RA(w), RB(w)); break;
    // An NB field of 0 is shown as 32 bytes, matching LswiOverlaps.
    case 34:
    {
      uint32_t nb = RB(w) ? RB(w) : 32;
      if (RA(w))
        std::snprintf(out, size, "r%u,r%u,%u", RD(w), RA(w), nb);
      else
        std::snprintf(out, size, "r%u,0,%u", RD(w), nb);
      break;
    }
    case 35: std::snprintf(out, size, "r%u,r%u,%u", RA(w), RD(w), RB(w)); break;
    case 36:
      if (RD(w) & 16)
        std::snprintf(out, size, "0x%02X,%u", RD(w), RA(w));
      else
        std::snprintf(out, size, "0x%02X,cr%u[%s]", RD(w), RA(w) >> 2, kCrBitNames[RA(w) & 3]);
      break;
    case 37:
      // Each of the three 5-bit fields is named as a CR bit, e.g. "cr1[eq]".
      CrBit(bit[0], sizeof(bit[0]), RD(w));
      CrBit(bit[1], sizeof(bit[1]), RA(w));
      CrBit(bit[2], sizeof(bit[2]), RB(w));
      std::snprintf(out, size, "%s,%s,%s", bit[0], bit[1], bit[2]);
      break;
    case 38:
    {
      // Must start empty, because PowerPCSPRName appends to the text it is given.
      char name[32] = "";
      // The 10-bit SPR field, with its halves still swapped. PowerPCSPRName reorders them.
      PowerPCSPRName(name, (w >> 11) & 0x3FF);
      std::snprintf(out, size, "r%u,%s", RD(w), name);
      break;
    }
    case 39:
    {
      char name[32] = "";
      PowerPCSPRName(name, (w >> 11) & 0x3FF);
      std::snprintf(out, size, "%s,r%u", name, RD(w));
      break;
    }
    // The 8-bit field mask at bit 12, printed before the source register.
    case 40: std::snprintf(out, size, "0x%02X,r%u", (w >> 12) & 0xFF, RD(w)); break;
    case 41: std::snprintf(out, size, "0x%02X,f%u", (w >> 17) & 0xFF, RB(w)); break;
    case 42: std::snprintf(out, size, "r%u,r%u", RD(w), RA(w)); break;
    // A-form operand order is FRT, FRA, FRC, FRB, which is why RC is printed before RB.
    case 43: std::snprintf(out, size, "f%u,f%u,f%u,f%u", RD(w), RA(w), RC(w), RB(w)); break;
    case 44: std::snprintf(out, size, "f%u,f%u,f%u", RD(w), RA(w), RB(w)); break;
    case 45: std::snprintf(out, size, "f%u,f%u,f%u", RD(w), RA(w), RC(w)); break;
    // Shift, MB and ME are printed as raw numbers. The simplified path prints the expanded mask
    // instead.
    case 46: std::snprintf(out, size, "r%u,r%u,%u,%u,%u", RA(w), RD(w), RB(w), RC(w), ME(w)); break;
    case 47: std::snprintf(out, size, "r%u,r%u,r%u,%u,%u", RA(w), RD(w), RB(w), RC(w), ME(w)); break;
    case 48: std::snprintf(out, size, "r%u,r%u", RD(w), RB(w)); break;
    default: break;
    }
  }
}

// Sets the bits from mb through me, numbered from the most significant bit as bit 0, wrapping from
// 31 to 0. Examples: (24, 31) gives 0x000000FF, (30, 1) gives 0xC0000003, and mb equal to me gives
// a single bit. The loop reaches me within 31 steps for any inputs.
uint32_t PowerPCDisasmMask(uint32_t mb, uint32_t me)
{
  mb &= 31;
  me &= 31;
  uint32_t mask = 1u << (31 - mb);
  for (uint32_t k = mb; k != me;)
  {
    k = (k + 1) & 31;
    mask |= 1u << (31 - k);
  }
  return mask;
}

void PowerPCSPRName(char* text, uint32_t sprField)
{
  // Swaps the two 5-bit halves. For example, the field 0x100 gives (0x2000 & 0x3FF) | 8 = 8, which
  // is "lr".
  uint32_t spr = ((sprField << 5) & 0x3FF) | (sprField >> 5);
  // Indexed by (spr - 528) & 7, so SPRs 528-535 and 536-543 map onto the same eight suffixes.
  static const char* const kBats[8] = { "0u", "0l", "1u", "1l", "2u", "2l", "3u", "3l" };
  const char* name = nullptr;
  char buffer[16];
  switch (spr)
  {
  case 1: name = "xer"; break;
  case 8: name = "lr"; break;
  case 9: name = "ctr"; break;
  case 18: name = "dsisr"; break;
  case 19: name = "dar"; break;
  case 22: name = "dec"; break;
  case 25: name = "sdr1"; break;
  case 26: name = "srr0"; break;
  case 27: name = "srr1"; break;
  case 268: name = "tbl"; break;
  case 269: name = "tbu"; break;
  case 272: name = "sprg0"; break;
  case 273: name = "sprg1"; break;
  case 274: name = "sprg2"; break;
  case 275: name = "sprg3"; break;
  case 282: name = "ear"; break;
  case 287: name = "pvr"; break;
  case 976: name = "dmiss"; break;
  case 977: name = "dcmp"; break;
  case 978: name = "hash1"; break;
  case 979: name = "hash2"; break;
  case 980: name = "imiss"; break;
  case 981: name = "icmp"; break;
  case 982: name = "rpa"; break;
  case 1008: name = "hid0"; break;
  case 1009: name = "hid1"; break;
  case 1010: name = "iabr"; break;
  case 1013: name = "dabr"; break;
  default:
    if (spr >= 528 && spr <= 543)
    {
      // For example, 537 gives "d" plus kBats[1], which is "dbat0l".
      std::snprintf(buffer, sizeof(buffer), "%sbat%s", spr < 536 ? "i" : "d", kBats[(spr - 528) & 7]);
      name = buffer;
    }
    break;
  }
  // Appends after any text already there, so text must be null-terminated and have room for the
  // name or a decimal number.
  size_t length = std::strlen(text);
  if (name)
    std::strcpy(text + length, name);
  else
    std::sprintf(text + length, "%u", spr);
}

// Returns true when it wrote a simplified mnemonic, and false to let the pattern table decide. The
// mnemonic is written with strcpy and strcat without a bound. The operands are cut to size, except
// that nop does not write them; PowerPCDisassemble empties them first.
bool PowerPCSimplifiedMnemonic(uint32_t w, uint32_t address, char* mnemonic, char* operands, size_t size)
{
  uint32_t op = w >> 26;
  uint32_t xo = (w >> 1) & 0x3FF;
  bool rc = w & 1;
  // Only this exact word is shown as nop. Any other ori falls through to the table.
  if (w == 0x60000000)
  {
    std::strcpy(mnemonic, "nop");
    return true;
  }
  // or or nor whose source and RB are the same register. The full 10-bit xo is compared, so these
  // forms have no o variant.
  if (op == 31 && (xo == 444 || xo == 124) && RD(w) == RB(w))
  {
    std::strcpy(mnemonic, xo == 444 ? "mr" : "not");
    if (rc)
      std::strcat(mnemonic, ".");
    std::snprintf(operands, size, "r%u,r%u", RA(w), RD(w));
    return true;
  }
  // addi with RA 0 is shown as li with the sign-extended immediate.
  if (op == 14 && RA(w) == 0)
  {
    std::strcpy(mnemonic, "li");
    std::snprintf(operands, size, "r%u,0x%08X", RD(w), SIMM(w));
    return true;
  }
  // Every addis is rewritten here, with the immediate shifted into the upper half, e.g. 0x1234 is
  // shown as 0x12340000.
  if (op == 15)
  {
    if (RA(w))
    {
      std::strcpy(mnemonic, "addi");
      std::snprintf(operands, size, "r%u,r%u,0x%08X", RD(w), RA(w), (w & 0xFFFF) << 16);
    }
    else
    {
      std::strcpy(mnemonic, "li");
      std::snprintf(operands, size, "r%u,0x%08X", RD(w), (w & 0xFFFF) << 16);
    }
    return true;
  }
  if (op == 16)
  {
    uint32_t bo = RD(w);
    // BO 4-7 gives bf and BO 12-15 gives bt. Any other BO returns false so that the table prints
    // the plain bc form.
    const char* name = (bo >= 4 && bo <= 7) ? "bf" : ((bo >= 12 && bo <= 15) ? "bt" : nullptr);
    if (!name)
      return false;
    std::strcpy(mnemonic, name);
    if (w & 1)
      std::strcat(mnemonic, "l");
    if (w & 2)
      std::strcat(mnemonic, "a");
    std::snprintf(operands, size, "cr%u[%s],0x%08X", RA(w) >> 2, kCrBitNames[RA(w) & 3], BranchTarget(w, address));
    return true;
  }
  if (op == 20 || op == 21 || op == 23)
  {
    // The RC field holds MB here. The mask is expanded rather than printed as two numbers.
    uint32_t mask = PowerPCDisasmMask(RC(w), ME(w));
    // rlwinm with a shift of 0 is shown as and with the mask, e.g. MB 24 and ME 31 give
    // "rA,rS,0x000000FF".
    if (op == 21 && RB(w) == 0)
    {
      std::strcpy(mnemonic, rc ? "and." : "and");
      std::snprintf(operands, size, "r%u,r%u,0x%08X", RA(w), RD(w), mask);
      return true;
    }
    std::strcpy(mnemonic, op == 20 ? "rlwimi" : (op == 21 ? "rlwinm" : "rlwnm"));
    if (rc)
      std::strcat(mnemonic, ".");
    if (op == 23)
      std::snprintf(operands, size, "r%u,r%u,r%u,0x%08X", RA(w), RD(w), RB(w), mask);
    else
      std::snprintf(operands, size, "r%u,r%u,%u,0x%08X", RA(w), RD(w), RB(w), mask);
    return true;
  }
  // oris, xoris and andis. are shown under the unshifted names, with the immediate already shifted
  // into the upper half.
  if (op == 25 || op == 27 || op == 29)
  {
    std::strcpy(mnemonic, op == 25 ? "ori" : (op == 27 ? "xori" : "andi."));
    std::snprintf(operands, size, "r%u,r%u,0x%08X", RA(w), RD(w), (w & 0xFFFF) << 16);
    return true;
  }
  // xo & 0x1FF ignores the overflow bit, so subfo and subfco are caught too. RA and RB are printed
  // in swapped order.
  if (op == 31 && ((xo & 0x1FF) == 40 || (xo & 0x1FF) == 8))
  {
    std::strcpy(mnemonic, (xo & 0x1FF) == 40 ? "sub" : "subc");
    if (w & 0x400)
      std::strcat(mnemonic, "o");
    if (rc)
      std::strcat(mnemonic, ".");
    std::snprintf(operands, size, "r%u,r%u,r%u", RD(w), RB(w), RA(w));
    return true;
  }
  return false;
}

// Empties both outputs first. The operands are written only when operandsSize is nonzero, so a
// zero size leaves the operand buffer untouched. A simplified form counts as valid and skips the
// register checks below.
bool PowerPCDisassemble(uint32_t word, uint32_t address, char* mnemonic, char* operands, size_t operandsSize, bool simplified)
{
  mnemonic[0] = '\0';
  if (operandsSize)
    operands[0] = '\0';
  if (simplified && PowerPCSimplifiedMnemonic(word, address, mnemonic, operands, operandsSize))
    return false;

  const Pattern* found = nullptr;
  // First match in table order wins.
  for (const Pattern& p : kPatterns)
  {
    if ((word & ~p.mask) == p.match)
    {
      found = &p;
      break;
    }
  }
  // An unmatched word returns true with an empty mnemonic.
  if (!found)
    return true;

  // Suffixes follow a fixed order, e.g. add with 0x400 and bit 0 set becomes "addo.".
  std::strcpy(mnemonic, found->mnemonic);
  if ((found->flags & kOE) && (word & 0x400))
    std::strcat(mnemonic, "o");
  if ((found->flags & kRc) && (word & 1))
    std::strcat(mnemonic, ".");
  if ((found->flags & kLK) && (word & 1))
    std::strcat(mnemonic, "l");
  if ((found->flags & kAA) && (word & 2))
    std::strcat(mnemonic, "a");
  if (operandsSize)
    Operands(*found, word, address, operands, operandsSize);

  // The validity checks run after the text is written, so an invalid form still has its text.
  uint32_t rd = RD(word), ra = RA(word), rb = RB(word);
  if ((found->flags & kLoadUpdate) && (ra == 0 || ra == rd))
    return true;
  if ((found->flags & kStoreUpdate) && ra == 0)
    return true;
  if ((found->flags & kLswi) && LswiOverlaps(word))
    return true;
  if ((found->flags & kLswx) && (ra == rd || rb == rd))
    return true;
  return false;
}
