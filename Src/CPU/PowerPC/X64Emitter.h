#pragma once
// Appends x86-64 machine code to a fixed buffer. A byte that does not fit drops the ok
// flag and every later byte is ignored, so that a translation checks one flag at the end
// instead of every instruction.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace X64
{
  enum Reg : int
  {
    RAX = 0, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9, R10, R11, R12, R13, R14, R15
  };

  // Condition codes in the processor's numbering.
  enum Cond : int
  {
    CondO = 0, CondNO = 1, CondB = 2, CondAE = 3, CondE = 4, CondNE = 5, CondBE = 6, CondA = 7,
    CondS = 8, CondNS = 9, CondL = 12, CondGE = 13, CondLE = 14, CondG = 15
  };

  // Group-1 and group-2 operation numbers (the reg field of the ModRM byte).
  enum Alu : int { AluAdd = 0, AluOr = 1, AluAnd = 4, AluSub = 5, AluXor = 6, AluCmp = 7 };
  enum Shift : int { ShRol = 0, ShRor = 1, ShShl = 4, ShShr = 5, ShSar = 7 };
}

class CX64Emitter
{
public:
  CX64Emitter(uint8_t* buffer, uint64_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

  uint64_t Length() const { return m_length; }
  bool Ok() const { return m_ok; }
  uint8_t* Buffer() const { return m_buffer; }
  // Drops the ok flag as an overflowing byte would: for limits of the caller's own.
  void Fail() { m_ok = false; }

  void Byte(uint8_t b);
  void Bytes(std::initializer_list<uint8_t> bytes);
  void Imm32(uint32_t value);
  void MemOperand(int reg, int base, int32_t disp);
  void IndexOperand(int reg, int base, int index);

  void AddRR(int dst, int src) { RegReg(0x01, src, dst); }
  void SubRR(int dst, int src) { RegReg(0x29, src, dst); }
  void AndRR(int dst, int src) { RegReg(0x21, src, dst); }
  void OrRR(int dst, int src) { RegReg(0x09, src, dst); }
  void XorRR(int dst, int src) { RegReg(0x31, src, dst); }
  void CmpRR(int a, int b) { RegReg(0x39, b, a); }
  void TestRR(int a, int b) { RegReg(0x85, b, a); }
  void MovRR(int dst, int src) { RegReg(0x89, src, dst); }
  void ImulRR(int dst, int src);
  void CmovRR(int cc, int dst, int src);
  void CmovRR64(int cc, int dst, int src);
  void SetccZx(int cc, int r);
  void Bswap(int r);
  void Not(int r);
  void Neg(int r);
  void Rol16Imm(int r, int n);
  void AluImm(int op, int r, int32_t imm);
  void AluImm64(int op, int r, int32_t imm);
  void SubMemImm(int base, int32_t disp, int32_t imm);
  void CmpMemImm(int base, int32_t disp, int32_t imm);
  void CmpMem8Imm(int base, int32_t disp, uint8_t imm);
  void TestImm(int r, uint32_t imm);
  void ShiftImm(int op, int r, int n);
  void ShiftCl(int op, int r);
  void MovImm32(int r, uint32_t imm);
  void MovImm(int r, uint64_t value);
  void Load32(int r, int base, int32_t disp);
  void Load64(int r, int base, int32_t disp);
  void Store32(int base, int32_t disp, int r);
  void Store64(int base, int32_t disp, int r);
  void Store8(int base, int32_t disp, int r);
  void StoreImm32(int base, int32_t disp, uint32_t imm);
  void LoadU8(int r, int base, int32_t disp);
  void Load32Index(int r, int base, int index);
  void Load64Index(int r, int base, int index);
  void LoadU8Index(int r, int base, int index);
  void LoadU16Index(int r, int base, int index);
  void LoadS16Index(int r, int base, int index);
  void Store32Index(int base, int index, int r);
  void Store64Index(int base, int index, int r);
  void Store16Index(int base, int index, int r);
  void Store8Index(int base, int index, int r);
  void MovsxR16(int dst, int src);
  void MovsxR8(int dst, int src);
  void Bsr(int dst, int src);
  void Rol64Imm(int r, int n);
  void BitOp64(int op, int r, int bit); // op 5 bts, 6 btr, 7 btc
  void MovR64(int dst, int src);
  void AddRR64(int dst, int src) { RegRegPrefixed(true, { 0x01 }, src, dst); }
  void SubRR64(int dst, int src) { RegRegPrefixed(true, { 0x29 }, src, dst); }
  void XorRR64(int dst, int src) { RegRegPrefixed(true, { 0x31 }, src, dst); }
  void OrRR64(int dst, int src) { RegRegPrefixed(true, { 0x09 }, src, dst); }
  void TestRR64(int a, int b) { RegRegPrefixed(true, { 0x85 }, b, a); }
  void ImulImm(int dst, int src, int32_t imm);
  void CmpMemReg(int base, int32_t disp, int r) { MemOp(false, { 0x39 }, r, base, disp); }
  void AddMem64Imm8(int base, int32_t disp, int8_t imm);
  void LeaDisp(int dst, int base, int32_t disp) { MemOp(false, { 0x8D }, dst, base, disp); }
  // movzx r, byte [base + index + disp32]
  void LoadU8IndexDisp32(int r, int base, int index, int32_t disp);
  void CallReg(int r);
  // add r, dword [base + disp] and cmp r, dword [base + disp]
  void AddRM(int r, int base, int32_t disp) { MemOp(false, { 0x03 }, r, base, disp); }
  void CmpRM(int r, int base, int32_t disp) { MemOp(false, { 0x3B }, r, base, disp); }
  // cmp byte [base + index + disp32], imm8
  void CmpMem8IndexDisp32(int base, int index, int32_t disp, uint8_t imm)
  {
    Prefix(false, 0, index, base);
    Bytes({ 0x80, 0xBC, static_cast<uint8_t>(((index & 7) << 3) | (base & 7)) });
    Imm32(static_cast<uint32_t>(disp));
    Byte(imm);
  }
  // mov r, dword [base + index * 4 + disp32]
  void Load32Scaled4(int r, int base, int index, int32_t disp)
  {
    Prefix(false, r, index, base);
    Bytes({ 0x8B, static_cast<uint8_t>(0x84 | ((r & 7) << 3)), static_cast<uint8_t>(0x80 | ((index & 7) << 3) | (base & 7)) });
    Imm32(static_cast<uint32_t>(disp));
  }
  // lea dst, [base + index] (32-bit): an add that leaves the flags alone.
  void LeaIndex(int dst, int base, int index) { IndexOp(false, { 0x8D }, dst, base, index); }
  // mov byte [base + disp], imm8
  void StoreImm8(int base, int32_t disp, uint8_t imm)
  {
    MemOp(false, { 0xC6 }, 0, base, disp);
    Byte(imm);
  }
  // and / or / xor / imul r, dword [base + disp]
  void AndRM(int r, int base, int32_t disp) { MemOp(false, { 0x23 }, r, base, disp); }
  void OrRM(int r, int base, int32_t disp) { MemOp(false, { 0x0B }, r, base, disp); }
  void XorRM(int r, int base, int32_t disp) { MemOp(false, { 0x33 }, r, base, disp); }
  void ImulRM(int r, int base, int32_t disp) { MemOp(false, { 0x0F, 0xAF }, r, base, disp); }
  // cmovcc r, dword [base + disp]
  void CmovRM(int cc, int r, int base, int32_t disp) { MemOp(false, { 0x0F, static_cast<uint8_t>(0x40 + cc) }, r, base, disp); }
  // or r64, qword [base + disp]
  void OrRM64(int r, int base, int32_t disp) { MemOp(true, { 0x0B }, r, base, disp); }
  // sub r, dword [base + disp]
  void SubRM(int r, int base, int32_t disp) { MemOp(false, { 0x2B }, r, base, disp); }
  // cmp qword [base + disp], r
  void CmpMemReg64(int base, int32_t disp, int r) { MemOp(true, { 0x39 }, r, base, disp); }
  // cmp r64, qword [base + disp] and sub r64, qword [base + disp]
  void CmpRM64(int r, int base, int32_t disp) { MemOp(true, { 0x3B }, r, base, disp); }
  void SubRM64(int r, int base, int32_t disp) { MemOp(true, { 0x2B }, r, base, disp); }
  // movsxd r64, dword [base + disp]
  void LoadS32To64(int r, int base, int32_t disp) { MemOp(true, { 0x63 }, r, base, disp); }
  // movzx r, word [base + disp]
  void LoadU16(int r, int base, int32_t disp) { MemOp(false, { 0x0F, 0xB7 }, r, base, disp); }
  void TestMem8Imm(int base, int32_t disp, uint8_t imm)
  {
    MemOp(false, { 0xF6 }, 0, base, disp);
    Byte(imm);
  }
  void Push(int r);
  void Pop(int r);
  void Ret() { Byte(0xC3); }
  void CallRax() { Bytes({ 0xFF, 0xD0 }); }
  void MovdXmm0FromEax() { Bytes({ 0x66, 0x0F, 0x6E, 0xC0 }); }
  void MovdEaxFromXmm0() { Bytes({ 0x66, 0x0F, 0x7E, 0xC0 }); }
  void Cvtss2sdXmm0() { Bytes({ 0xF3, 0x0F, 0x5A, 0xC0 }); }
  void Cvtsd2ssXmm0() { Bytes({ 0xF2, 0x0F, 0x5A, 0xC0 }); }
  // Scalar-double operation op (0x58 add, 0x59 mul, 0x5C sub, 0x5E div, 0x10 load) of xmm0
  // with the double at [base + disp].
  void SdXmm0Mem(uint8_t op, int base, int32_t disp)
  {
    Byte(0xF2);
    MemOp(false, { 0x0F, op }, 0, base, disp);
  }
  void MovqRaxFromXmm0() { Bytes({ 0x66, 0x48, 0x0F, 0x7E, 0xC0 }); }
  void ShlR64Imm(int r, int n)
  {
    RegRegPrefixed(true, { 0xC1 }, 4, r);
    Byte(static_cast<uint8_t>(n));
  }
  void SarR64Imm(int r, int n)
  {
    RegRegPrefixed(true, { 0xC1 }, 7, r);
    Byte(static_cast<uint8_t>(n));
  }
  void ShrR64Imm(int r, int n)
  {
    RegRegPrefixed(true, { 0xC1 }, 5, r);
    Byte(static_cast<uint8_t>(n));
  }
  void CmpRR64(int a, int b) { RegRegPrefixed(true, { 0x39 }, b, a); }
  void MovsdLoadXmm0(int base, int32_t disp);
  void MovsdStoreXmm0(int base, int32_t disp);
  uint64_t JccPlaceholder(int cc);
  uint64_t JmpPlaceholder();
  uint64_t JmpShortPlaceholder();
  // Writes a 32-bit little-endian value at a recorded position (a placeholder's field).
  void Patch32(uint64_t position, uint32_t value);

private:
  void Prefix(bool w, int reg, int index, int base, bool force = false);
  void RegReg(uint8_t opcode, int reg, int rm);
  void RegRegPrefixed(bool w, std::initializer_list<uint8_t> opcode, int reg, int rm);
  // An ALU operation (op: the /digit) with an immediate, 64-bit when w, in the shortest form.
  void AluImmSized(bool w, int op, int r, int32_t imm);
  // The same on a 32-bit memory operand.
  void AluMemImm(int op, int base, int32_t disp, int32_t imm);
  void MemOp(bool w, std::initializer_list<uint8_t> opcode, int reg, int base, int32_t disp, bool forcePrefix = false);
  void IndexOp(bool w, std::initializer_list<uint8_t> opcode, int reg, int base, int index, bool forcePrefix = false);

  uint8_t* m_buffer;
  uint64_t m_capacity;
  uint64_t m_length = 0;
  bool m_ok = true;
};
