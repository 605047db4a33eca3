// Instruction encodings of the translator's host code.

#include "CPU/PowerPC/X64Emitter.h"

// Appends one byte while the ok flag holds and there is room. The first byte past capacity drops
// the flag and is lost, and from then on the length stops growing.
void CX64Emitter::Byte(uint8_t b)
{
  if (!m_ok)
    return;
  if (m_length >= m_capacity)
  {
    m_ok = false;
    return;
  }
  m_buffer[m_length++] = b;
}

void CX64Emitter::Bytes(std::initializer_list<uint8_t> bytes)
{
  for (uint8_t b : bytes)
    Byte(b);
}

// Writes the value little-endian, lowest byte first, the order x86 uses for immediates and
// displacements.
void CX64Emitter::Imm32(uint32_t value)
{
  for (int i = 0; i < 4; i++)
    Byte(static_cast<uint8_t>(value >> (8 * i)));
}

// Emits the ModRM byte for [base + disp], plus a SIB byte where needed, with reg in the middle
// field and in the shortest form. Under mod 00, rm 5 means RIP-relative, so a zero displacement
// off rbp or r13 uses the disp8 form with 0. rm 4 always needs a SIB byte, and 0x24 names base
// rsp/r12 with no index. Example: base RBP with disp 0 gives 0x45 0x00; disp 200 gives mod 10 and
// four displacement bytes.
void CX64Emitter::MemOperand(int reg, int base, int32_t disp)
{
  uint8_t r = static_cast<uint8_t>((reg & 7) << 3);
  uint8_t rm = static_cast<uint8_t>(base & 7);
  if (disp == 0 && rm != 5)
  {
    Byte(static_cast<uint8_t>(r | rm));
    if (rm == 4)
      Byte(0x24);
  }
  else if (disp >= -128 && disp <= 127)
  {
    Byte(static_cast<uint8_t>(0x40 | r | rm));
    if (rm == 4)
      Byte(0x24);
    Byte(static_cast<uint8_t>(disp));
  }
  else
  {
    Byte(static_cast<uint8_t>(0x80 | r | rm));
    if (rm == 4)
      Byte(0x24);
    Imm32(static_cast<uint32_t>(disp));
  }
}

// Emits [base + index] with scale 1. Base low bits 5 under mod 00 would mean no base, so that case
// takes mod 01 with a zero disp8. An index of rsp cannot be expressed, since SIB index 100 without
// REX.X means no index.
void CX64Emitter::IndexOperand(int reg, int base, int index)
{
  uint8_t r = static_cast<uint8_t>((reg & 7) << 3);
  uint8_t sib = static_cast<uint8_t>(((index & 7) << 3) | (base & 7));
  if ((base & 7) == 5)
  {
    Byte(static_cast<uint8_t>(0x44 | r));
    Byte(sib);
    Byte(0);
  }
  else
  {
    Byte(static_cast<uint8_t>(0x04 | r));
    Byte(sib);
  }
}

// Builds a REX byte from the 64-bit flag and the fourth bit of each register number, and emits it
// only when it carries a bit or force is set. Example: w with reg R9 and base RAX gives 0x4C.
void CX64Emitter::Prefix(bool w, int reg, int index, int base, bool force)
{
  uint8_t p = static_cast<uint8_t>(0x40 | (w ? 8 : 0) | ((reg & 8) ? 4 : 0) | ((index & 8) ? 2 : 0) | ((base & 8) ? 1 : 0));
  if (p != 0x40 || force)
    Byte(p);
}

// This is the register-direct form (mod 11), with reg in the middle field and rm in the low field.
// AddRR and its kin put src in reg, so opcode 0x01 adds reg into rm.
void CX64Emitter::RegReg(uint8_t opcode, int reg, int rm)
{
  Prefix(false, reg, 0, rm);
  Byte(opcode);
  Byte(static_cast<uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7)));
}

// Works like RegReg but takes a multi-byte opcode and a REX.W choice; the ALU, shift and unary
// helpers pass their /digit as reg.
void CX64Emitter::RegRegPrefixed(bool w, std::initializer_list<uint8_t> opcode, int reg, int rm)
{
  Prefix(w, reg, 0, rm);
  Bytes(opcode);
  Byte(static_cast<uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7)));
}

void CX64Emitter::MemOp(bool w, std::initializer_list<uint8_t> opcode, int reg, int base, int32_t disp, bool forcePrefix)
{
  Prefix(w, reg, 0, base, forcePrefix);
  Bytes(opcode);
  MemOperand(reg, base, disp);
}

void CX64Emitter::IndexOp(bool w, std::initializer_list<uint8_t> opcode, int reg, int base, int index, bool forcePrefix)
{
  Prefix(w, reg, index, base, forcePrefix);
  Bytes(opcode);
  IndexOperand(reg, base, index);
}

void CX64Emitter::ImulRR(int dst, int src) { RegRegPrefixed(false, { 0x0F, 0xAF }, dst, src); }

void CX64Emitter::CmovRR(int cc, int dst, int src) { RegRegPrefixed(false, { 0x0F, static_cast<uint8_t>(0x40 + cc) }, dst, src); }

void CX64Emitter::CmovRR64(int cc, int dst, int src) { RegRegPrefixed(true, { 0x0F, static_cast<uint8_t>(0x40 + cc) }, dst, src); }

void CX64Emitter::SetccZx(int cc, int r)
{
  // Registers 4-7 need an empty prefix so that the low byte of rsp-rdi is meant, not ah-bh.
  Prefix(false, 0, 0, r, r >= 4);
  Bytes({ 0x0F, static_cast<uint8_t>(0x90 + cc), static_cast<uint8_t>(0xC0 | (r & 7)) });
  // The movzx also reads the byte register, so it needs the same forced prefix; it clears bits
  // 8-31, leaving 0 or 1.
  Prefix(false, r, 0, r, r >= 4);
  Bytes({ 0x0F, 0xB6, static_cast<uint8_t>(0xC0 | ((r & 7) << 3) | (r & 7)) });
}

void CX64Emitter::Bswap(int r)
{
  // bswap encodes its register in the opcode byte, so only REX.B is needed, and only for r8-r15.
  Prefix(false, 0, 0, r);
  Bytes({ 0x0F, static_cast<uint8_t>(0xC8 + (r & 7)) });
}

// F7 takes its operation from the reg field: /2 is not and /3 is neg.
void CX64Emitter::Not(int r) { RegRegPrefixed(false, { 0xF7 }, 2, r); }
void CX64Emitter::Neg(int r) { RegRegPrefixed(false, { 0xF7 }, 3, r); }

void CX64Emitter::Rol16Imm(int r, int n)
{
  // The 0x66 operand-size prefix must come before any REX byte, so it is emitted ahead of
  // RegRegPrefixed; the count is taken modulo 16.
  Byte(0x66);
  RegRegPrefixed(false, { 0xC1 }, 0, r);
  Byte(static_cast<uint8_t>(n & 15));
}

void CX64Emitter::AluImm(int op, int r, int32_t imm)
{
  AluImmSized(false, op, r, imm);
}

void CX64Emitter::AluImm64(int op, int r, int32_t imm)
{
  AluImmSized(true, op, r, imm);
}

void CX64Emitter::AluImmSized(bool w, int op, int r, int32_t imm)
{
  // Values from -128 to 127 use 0x83 with a sign-extended imm8, and others use 0x81 with an imm32.
  // For example, AluImm(AluAdd, RAX, 100) is 83 C0 64, and with 200 it is 81 C0 C8 00 00 00.
  if (imm >= -128 && imm <= 127)
  {
    RegRegPrefixed(w, { 0x83 }, op, r);
    Byte(static_cast<uint8_t>(imm));
  }
  else
  {
    RegRegPrefixed(w, { 0x81 }, op, r);
    Imm32(static_cast<uint32_t>(imm));
  }
}

void CX64Emitter::SubMemImm(int base, int32_t disp, int32_t imm)
{
  // A zero subtraction emits nothing, so no flags are set for a caller to test.
  if (imm == 0)
    return;
  AluMemImm(X64::AluSub, base, disp, imm);
}

void CX64Emitter::CmpMemImm(int base, int32_t disp, int32_t imm)
{
  AluMemImm(X64::AluCmp, base, disp, imm);
}

void CX64Emitter::AluMemImm(int op, int base, int32_t disp, int32_t imm)
{
  if (imm >= -128 && imm <= 127)
  {
    MemOp(false, { 0x83 }, op, base, disp);
    Byte(static_cast<uint8_t>(imm));
  }
  else
  {
    MemOp(false, { 0x81 }, op, base, disp);
    Imm32(static_cast<uint32_t>(imm));
  }
}

void CX64Emitter::CmpMem8Imm(int base, int32_t disp, uint8_t imm)
{
  // 0x80 /7 is cmp of a byte operand with an imm8.
  MemOp(false, { 0x80 }, 7, base, disp);
  Byte(imm);
}

void CX64Emitter::TestImm(int r, uint32_t imm)
{
  // test has no imm8 form, so the immediate is always four bytes.
  RegRegPrefixed(false, { 0xF7 }, 0, r);
  Imm32(imm);
}

void CX64Emitter::ShiftImm(int op, int r, int n)
{
  // Counts are taken modulo 32. A count of 0 emits nothing and leaves the flags alone, and 1 uses
  // the shorter D1 form; for example, n = 33 becomes 1 and emits D1.
  n &= 31;
  if (n == 0)
    return;
  if (n == 1)
  {
    RegRegPrefixed(false, { 0xD1 }, op, r);
    return;
  }
  RegRegPrefixed(false, { 0xC1 }, op, r);
  Byte(static_cast<uint8_t>(n));
}

// The count comes from cl, so the caller must have loaded it into RCX first.
void CX64Emitter::ShiftCl(int op, int r) { RegRegPrefixed(false, { 0xD3 }, op, r); }

// This is B8+r with an imm32; a 32-bit move clears the upper half of the 64-bit register.
void CX64Emitter::MovImm32(int r, uint32_t imm)
{
  Prefix(false, 0, 0, r);
  Byte(static_cast<uint8_t>(0xB8 + (r & 7)));
  Imm32(imm);
}

void CX64Emitter::MovImm(int r, uint64_t value)
{
  // Values below 2^32 use the 32-bit move and rely on it zeroing the upper half. Larger values
  // need REX.W B8+r with a full imm64.
  if (value < (uint64_t(1) << 32))
  {
    MovImm32(r, static_cast<uint32_t>(value));
    return;
  }
  Prefix(true, 0, 0, r);
  Byte(static_cast<uint8_t>(0xB8 + (r & 7)));
  Imm32(static_cast<uint32_t>(value));
  Imm32(static_cast<uint32_t>(value >> 32));
}

void CX64Emitter::Load32(int r, int base, int32_t disp) { MemOp(false, { 0x8B }, r, base, disp); }
void CX64Emitter::Load64(int r, int base, int32_t disp) { MemOp(true, { 0x8B }, r, base, disp); }
void CX64Emitter::Store32(int base, int32_t disp, int r) { MemOp(false, { 0x89 }, r, base, disp); }
void CX64Emitter::Store64(int base, int32_t disp, int r) { MemOp(true, { 0x89 }, r, base, disp); }
// Registers 4-7 force a REX byte, so the byte stored comes from spl-dil, not ah-bh.
void CX64Emitter::Store8(int base, int32_t disp, int r) { MemOp(false, { 0x88 }, r, base, disp, r >= 4); }

void CX64Emitter::StoreImm32(int base, int32_t disp, uint32_t imm)
{
  // C7 /0 stores a 32-bit immediate; the 0 passed here is the /digit, not a register.
  MemOp(false, { 0xC7 }, 0, base, disp);
  Imm32(imm);
}

void CX64Emitter::LoadU8(int r, int base, int32_t disp) { MemOp(false, { 0x0F, 0xB6 }, r, base, disp); }
void CX64Emitter::Load32Index(int r, int base, int index) { IndexOp(false, { 0x8B }, r, base, index); }
void CX64Emitter::Load64Index(int r, int base, int index) { IndexOp(true, { 0x8B }, r, base, index); }
void CX64Emitter::LoadU8Index(int r, int base, int index) { IndexOp(false, { 0x0F, 0xB6 }, r, base, index); }
void CX64Emitter::LoadU16Index(int r, int base, int index) { IndexOp(false, { 0x0F, 0xB7 }, r, base, index); }
void CX64Emitter::LoadS16Index(int r, int base, int index) { IndexOp(false, { 0x0F, 0xBF }, r, base, index); }
void CX64Emitter::Store32Index(int base, int index, int r) { IndexOp(false, { 0x89 }, r, base, index); }
void CX64Emitter::Store64Index(int base, int index, int r) { IndexOp(true, { 0x89 }, r, base, index); }

void CX64Emitter::Store16Index(int base, int index, int r)
{
  // As in Rol16Imm, 0x66 goes ahead of any REX byte that IndexOp emits.
  Byte(0x66);
  IndexOp(false, { 0x89 }, r, base, index);
}

void CX64Emitter::Store8Index(int base, int index, int r) { IndexOp(false, { 0x88 }, r, base, index, r >= 4); }

void CX64Emitter::MovsxR16(int dst, int src) { RegRegPrefixed(false, { 0x0F, 0xBF }, dst, src); }

void CX64Emitter::MovsxR8(int dst, int src)
{
  // The prefix is forced on the source's number, since only the source is a byte register.
  Prefix(false, dst, 0, src, src >= 4);
  Bytes({ 0x0F, 0xBE, static_cast<uint8_t>(0xC0 | ((dst & 7) << 3) | (src & 7)) });
}

void CX64Emitter::Bsr(int dst, int src) { RegRegPrefixed(false, { 0x0F, 0xBD }, dst, src); }

void CX64Emitter::Rol64Imm(int r, int n)
{
  // The count is taken modulo 64, the range of a 64-bit rotate.
  RegRegPrefixed(true, { 0xC1 }, 0, r);
  Byte(static_cast<uint8_t>(n & 63));
}

void CX64Emitter::BitOp64(int op, int r, int bit)
{
  // 0F BA takes its operation from the reg field and the bit number as an imm8.
  RegRegPrefixed(true, { 0x0F, 0xBA }, op, r);
  Byte(static_cast<uint8_t>(bit));
}

// Opcode 89 moves reg into rm, so src goes in the reg field.
void CX64Emitter::MovR64(int dst, int src) { RegRegPrefixed(true, { 0x89 }, src, dst); }

void CX64Emitter::ImulImm(int dst, int src, int32_t imm)
{
  // imul r, r/m, imm32 (0x69) always takes four immediate bytes; no short form is chosen.
  RegRegPrefixed(false, { 0x69 }, dst, src);
  Imm32(static_cast<uint32_t>(imm));
}

void CX64Emitter::AddMem64Imm8(int base, int32_t disp, int8_t imm)
{
  MemOp(true, { 0x83 }, 0, base, disp);
  Byte(static_cast<uint8_t>(imm));
}

void CX64Emitter::LoadU8IndexDisp32(int r, int base, int index, int32_t disp)
{
  Prefix(false, r, index, base);
  // ModRM 0x84 is mod 10 with a SIB byte, so a disp32 always follows and any base works without a
  // special case, including rbp or r13.
  Bytes({ 0x0F, 0xB6, static_cast<uint8_t>(0x84 | ((r & 7) << 3)), static_cast<uint8_t>(((index & 7) << 3) | (base & 7)) });
  Imm32(static_cast<uint32_t>(disp));
}

void CX64Emitter::CallReg(int r)
{
  Prefix(false, 0, 0, r);
  // FF /2 is the indirect call; 0xD0 | r is mod 11 with digit 2.
  Bytes({ 0xFF, static_cast<uint8_t>(0xD0 | (r & 7)) });
}

void CX64Emitter::Push(int r)
{
  Prefix(false, 0, 0, r);
  // push and pop default to 64 bits, so the only prefix ever needed is REX.B.
  Byte(static_cast<uint8_t>(0x50 + (r & 7)));
}

void CX64Emitter::Pop(int r)
{
  Prefix(false, 0, 0, r);
  Byte(static_cast<uint8_t>(0x58 + (r & 7)));
}

// The F2 prefix goes before any register-extension prefix.
void CX64Emitter::MovsdLoadXmm0(int base, int32_t disp)
{
  Byte(0xF2);
  MemOp(false, { 0x0F, 0x10 }, 0, base, disp);
}

void CX64Emitter::MovsdStoreXmm0(int base, int32_t disp)
{
  Byte(0xF2);
  MemOp(false, { 0x0F, 0x11 }, 0, base, disp);
}

uint64_t CX64Emitter::JccPlaceholder(int cc)
{
  // Emits jcc rel32 with a zero field and returns the field's offset. The displacement patched in
  // later counts from position + 4, the end of the instruction.
  Bytes({ 0x0F, static_cast<uint8_t>(0x80 + cc) });
  uint64_t position = m_length;
  Imm32(0);
  return position;
}

uint64_t CX64Emitter::JmpPlaceholder()
{
  Byte(0xE9);
  uint64_t position = m_length;
  Imm32(0);
  return position;
}

uint64_t CX64Emitter::JmpShortPlaceholder()
{
  // Returns the offset of a one-byte rel8 field. Patch32 writes four bytes, so at this offset it
  // would overwrite the three bytes after the field, or drop the ok flag if fewer have been
  // emitted.
  Byte(0xEB);
  uint64_t position = m_length;
  Byte(0);
  return position;
}

void CX64Emitter::Patch32(uint64_t position, uint32_t value)
{
  // A field not wholly inside the emitted bytes drops the ok flag. After an overflow the length no
  // longer grows, so patching a placeholder that the overflow cut short also fails here.
  if (position + 4 > m_length)
  {
    m_ok = false;
    return;
  }
  for (int i = 0; i < 4; i++)
    m_buffer[position + i] = static_cast<uint8_t>(value >> (8 * i));
}
