// Byte-exact encodings of the translator's emitter, checked against the processor's
// documented forms (and, where objdump is at hand, against the GNU disassembler).

#include "CPU/PowerPC/X64Emitter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace X64;

namespace
{
  // One parameter case. name becomes the test-name suffix through the generator at the end of the
  // instantiation, emit drives the emitter, and bytes is the exact expected output.
  struct EncodingCase
  {
    // The generator returns this name unchanged, so it must be a valid test-name part: letters,
    // digits and underscores only.
    const char* name;
    // One call may emit more than one instruction; SetccZx, for example, emits a setcc followed by
    // a movzx.
    std::function<void(CX64Emitter&)> emit;
    // Empty for forms that emit nothing, such as a zero subtract or a zero shift.
    std::vector<uint8_t> bytes;
  };

  // Renders bytes as uppercase hex pairs, each followed by a space, so {0x8B, 0x43} becomes "8B 43
  // ". A mismatch then prints both sequences in the same readable form.
  std::string Hex(const std::vector<uint8_t>& bytes)
  {
    std::string text;
    char part[4];
    for (uint8_t b : bytes)
    {
      // part holds two digits, the space and the NUL, which is all that sizeof(part) lets snprintf
      // write.
      std::snprintf(part, sizeof(part), "%02X ", b);
      text += part;
    }
    return text;
  }

  // Each EncodingCase becomes one instance of the test below, told apart by its name field.
  class EmitterEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

  TEST_P(EmitterEncodingTest, WritesTheDocumentedBytes)
  {
    // 64 bytes is well above the longest expected case of 10 bytes, so no case runs out of space.
    uint8_t buffer[64] = {};
    CX64Emitter e(buffer, sizeof(buffer));
    // In the SetccZx cases, setcc writes the low byte and movzx then widens that byte into the
    // full register, each with its own REX where needed (SetneR8 gives 41 0F 95 C0, then 45 0F B6
    // C0).
    GetParam().emit(e);
    // Length counts only the emitted bytes, so a case that expects nothing, such as SubMem0,
    // checks that Length is zero.
    ASSERT_TRUE(e.Ok());
    // Copying up to buffer + Length leaves out the zero-filled rest of the buffer.
    std::vector<uint8_t> written(buffer, buffer + e.Length());
    EXPECT_EQ(Hex(written), Hex(GetParam().bytes));
  }

  // The value needs more than 32 bits, so MovImm must use the ten-byte form: 49 (REX.W with B), BA
  // (B8 plus R10's low bits), then the eight immediate bytes, low byte first.
  const uint64_t kHigh = 0x123456789ull;

  // The cases pin down the emitter's choices of form. A displacement in -128..127 takes one byte,
  // so 0x80 needs four (LoadRbx80). RSP as a base adds the SIB byte 24. R13 as a base with zero
  // displacement still carries a zero disp8 (MemR13 gives 65 00). An immediate in -128..127 uses
  // 83 and a larger one uses 81 (SubMem2 against SubMem200). Byte forms of RSI need the bare REX
  // 40, and R8 to R15 set REX bits.
  INSTANTIATE_TEST_SUITE_P(Forms, EmitterEncodingTest, ::testing::Values(
    EncodingCase { "LoadRbx10", [](CX64Emitter& e) { e.Load32(RAX, RBX, 0x10); }, { 0x8B, 0x43, 0x10 } },
    EncodingCase { "StoreByteRbx200", [](CX64Emitter& e) { e.StoreImm8(RBX, 0x200, 1); }, { 0xC6, 0x83, 0x00, 0x02, 0x00, 0x00, 0x01 } },
    EncodingCase { "SubEcxRsp", [](CX64Emitter& e) { e.SubRM(RCX, RSP, 0); }, { 0x2B, 0x0C, 0x24 } },
    EncodingCase { "CmpQwordRbp", [](CX64Emitter& e) { e.CmpMemReg64(RBP, 0x38, RCX); }, { 0x48, 0x39, 0x4D, 0x38 } },
    EncodingCase { "MovzxWordRdx", [](CX64Emitter& e) { e.LoadU16(RDI, RDX, 0x24); }, { 0x0F, 0xB7, 0x7A, 0x24 } },
    EncodingCase { "CmovlEdxMem", [](CX64Emitter& e) { e.CmovRM(CondL, RDX, RBX, 0x12345); }, { 0x0F, 0x4C, 0x93, 0x45, 0x23, 0x01, 0x00 } },
    EncodingCase { "AndEaxMem", [](CX64Emitter& e) { e.AndRM(RAX, RBX, 0x34); }, { 0x23, 0x43, 0x34 } },
    EncodingCase { "OrR8Mem", [](CX64Emitter& e) { e.OrRM(R8, RBX, 0x200); }, { 0x44, 0x0B, 0x83, 0x00, 0x02, 0x00, 0x00 } },
    EncodingCase { "XorEaxMem", [](CX64Emitter& e) { e.XorRM(RAX, RBX, 0x14); }, { 0x33, 0x43, 0x14 } },
    EncodingCase { "ImulEaxMem", [](CX64Emitter& e) { e.ImulRM(RAX, RBX, 0x1C); }, { 0x0F, 0xAF, 0x43, 0x1C } },
    EncodingCase { "OrRaxRsp8", [](CX64Emitter& e) { e.OrRM64(RAX, RSP, 8); }, { 0x48, 0x0B, 0x44, 0x24, 0x08 } },
    EncodingCase { "CmpR11Qword", [](CX64Emitter& e) { e.CmpRM64(R11, RDX, 0x40); }, { 0x4C, 0x3B, 0x5A, 0x40 } },
    EncodingCase { "SubR11Qword", [](CX64Emitter& e) { e.SubRM64(R11, RBX, 0x100); }, { 0x4C, 0x2B, 0x9B, 0x00, 0x01, 0x00, 0x00 } },
    EncodingCase { "MovsxdR11", [](CX64Emitter& e) { e.LoadS32To64(R11, RBX, 0x50); }, { 0x4C, 0x63, 0x5B, 0x50 } },
    EncodingCase { "XorRcxRax", [](CX64Emitter& e) { e.XorRR64(RCX, RAX); }, { 0x48, 0x31, 0xC1 } },
    EncodingCase { "OrRsiRcx", [](CX64Emitter& e) { e.OrRR64(RSI, RCX); }, { 0x48, 0x09, 0xCE } },
    EncodingCase { "SarRsi63", [](CX64Emitter& e) { e.SarR64Imm(RSI, 63); }, { 0x48, 0xC1, 0xFE, 0x3F } },
    EncodingCase { "SubR11Rax", [](CX64Emitter& e) { e.SubRR64(R11, RAX); }, { 0x49, 0x29, 0xC3 } },
    EncodingCase { "CmovbR9Mem", [](CX64Emitter& e) { e.CmovRM(CondB, R9, R10, 8); }, { 0x45, 0x0F, 0x42, 0x4A, 0x08 } },
    EncodingCase { "LoadRbx200", [](CX64Emitter& e) { e.Load32(RAX, RBX, 0x200); }, { 0x8B, 0x83, 0x00, 0x02, 0x00, 0x00 } },
    EncodingCase { "LoadRbx80", [](CX64Emitter& e) { e.Load32(RAX, RBX, 0x80); }, { 0x8B, 0x83, 0x80, 0x00, 0x00, 0x00 } },
    EncodingCase { "MemRsp20", [](CX64Emitter& e) { e.MemOperand(2, RSP, 0x20); }, { 0x54, 0x24, 0x20 } },
    EncodingCase { "MemRsp0", [](CX64Emitter& e) { e.MemOperand(1, RSP, 0); }, { 0x0C, 0x24 } },
    EncodingCase { "MemR13", [](CX64Emitter& e) { e.MemOperand(4, R13, 0); }, { 0x65, 0x00 } },
    EncodingCase { "IndexR12", [](CX64Emitter& e) { e.IndexOperand(0, R12, RCX); }, { 0x04, 0x0C } },
    EncodingCase { "IndexR13", [](CX64Emitter& e) { e.IndexOperand(0, R13, RCX); }, { 0x44, 0x0D, 0x00 } },
    EncodingCase { "AndR9", [](CX64Emitter& e) { e.AluImm(AluAnd, R9, -4); }, { 0x41, 0x83, 0xE1, 0xFC } },
    EncodingCase { "AddEcx1000", [](CX64Emitter& e) { e.AluImm(AluAdd, RCX, 0x1000); }, { 0x81, 0xC1, 0x00, 0x10, 0x00, 0x00 } },
    EncodingCase { "AddRsp48", [](CX64Emitter& e) { e.AluImm64(AluAdd, RSP, 48); }, { 0x48, 0x83, 0xC4, 0x30 } },
    EncodingCase { "SubMem2", [](CX64Emitter& e) { e.SubMemImm(RBX, 0x200, 2); }, { 0x83, 0xAB, 0x00, 0x02, 0x00, 0x00, 0x02 } },
    EncodingCase { "SubMem200", [](CX64Emitter& e) { e.SubMemImm(RBX, 0x200, 200); },
                   { 0x81, 0xAB, 0x00, 0x02, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00 } },
    EncodingCase { "SubMem0", [](CX64Emitter& e) { e.SubMemImm(RBX, 0x200, 0); }, {} },
    EncodingCase { "RolEax1", [](CX64Emitter& e) { e.ShiftImm(ShRol, RAX, 1); }, { 0xD1, 0xC0 } },
    EncodingCase { "ShrR8", [](CX64Emitter& e) { e.ShiftImm(ShShr, R8, 29); }, { 0x41, 0xC1, 0xE8, 0x1D } },
    EncodingCase { "SarEax0", [](CX64Emitter& e) { e.ShiftImm(ShSar, RAX, 0); }, {} },
    EncodingCase { "SetaeRsi", [](CX64Emitter& e) { e.SetccZx(CondAE, RSI); }, { 0x40, 0x0F, 0x93, 0xC6, 0x40, 0x0F, 0xB6, 0xF6 } },
    EncodingCase { "SetneR8", [](CX64Emitter& e) { e.SetccZx(CondNE, R8); }, { 0x41, 0x0F, 0x95, 0xC0, 0x45, 0x0F, 0xB6, 0xC0 } },
    EncodingCase { "SetbRdx", [](CX64Emitter& e) { e.SetccZx(CondB, RDX); }, { 0x0F, 0x92, 0xC2, 0x0F, 0xB6, 0xD2 } },
    EncodingCase { "MovR10High", [](CX64Emitter& e) { e.MovImm(R10, kHigh); }, { 0x49, 0xBA, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00, 0x00 } },
    EncodingCase { "MovEcx1000", [](CX64Emitter& e) { e.MovImm(RCX, 0x1000); }, { 0xB9, 0x00, 0x10, 0x00, 0x00 } },
    EncodingCase { "RolAx8", [](CX64Emitter& e) { e.Rol16Imm(RAX, 8); }, { 0x66, 0xC1, 0xC0, 0x08 } },
    EncodingCase { "RolR8w8", [](CX64Emitter& e) { e.Rol16Imm(R8, 8); }, { 0x66, 0x41, 0xC1, 0xC0, 0x08 } },
    EncodingCase { "AddRR", [](CX64Emitter& e) { e.AddRR(RAX, R8); }, { 0x44, 0x01, 0xC0 } },
    EncodingCase { "SubRR", [](CX64Emitter& e) { e.SubRR(RAX, RDX); }, { 0x29, 0xD0 } },
    EncodingCase { "CmpRR", [](CX64Emitter& e) { e.CmpRR(RDX, R8); }, { 0x44, 0x39, 0xC2 } },
    EncodingCase { "TestRR", [](CX64Emitter& e) { e.TestRR(RAX, RAX); }, { 0x85, 0xC0 } },
    EncodingCase { "MovRR", [](CX64Emitter& e) { e.MovRR(RDI, RCX); }, { 0x89, 0xCF } },
    EncodingCase { "Imul", [](CX64Emitter& e) { e.ImulRR(RAX, R8); }, { 0x41, 0x0F, 0xAF, 0xC0 } },
    EncodingCase { "Cmovg", [](CX64Emitter& e) { e.CmovRR(CondG, RDX, R8); }, { 0x41, 0x0F, 0x4F, 0xD0 } },
    EncodingCase { "Cmove64", [](CX64Emitter& e) { e.CmovRR64(CondE, RDX, R14); }, { 0x49, 0x0F, 0x44, 0xD6 } },
    EncodingCase { "Bswap", [](CX64Emitter& e) { e.Bswap(RAX); }, { 0x0F, 0xC8 } },
    EncodingCase { "NotR8", [](CX64Emitter& e) { e.Not(R8); }, { 0x41, 0xF7, 0xD0 } },
    EncodingCase { "TestImm", [](CX64Emitter& e) { e.TestImm(RCX, 3); }, { 0xF7, 0xC1, 0x03, 0x00, 0x00, 0x00 } },
    EncodingCase { "ShlCl", [](CX64Emitter& e) { e.ShiftCl(ShShl, RAX); }, { 0xD3, 0xE0 } },
    EncodingCase { "Load64R12", [](CX64Emitter& e) { e.Load64(R12, R10, 0); }, { 0x4D, 0x8B, 0x22 } },
    EncodingCase { "Load64R13", [](CX64Emitter& e) { e.Load64(R13, R10, 16); }, { 0x4D, 0x8B, 0x6A, 0x10 } },
    EncodingCase { "StoreRbx", [](CX64Emitter& e) { e.Store32(RBX, 4, RAX); }, { 0x89, 0x43, 0x04 } },
    EncodingCase { "Store8Dl", [](CX64Emitter& e) { e.Store8(RBX, 0x90, RDX); }, { 0x88, 0x93, 0x90, 0x00, 0x00, 0x00 } },
    EncodingCase { "Store8Sil", [](CX64Emitter& e) { e.Store8(RBX, 1, RSI); }, { 0x40, 0x88, 0x73, 0x01 } },
    EncodingCase { "LoadU8", [](CX64Emitter& e) { e.LoadU8(RDX, RBX, 0x40); }, { 0x0F, 0xB6, 0x53, 0x40 } },
    EncodingCase { "LoadU8Index", [](CX64Emitter& e) { e.LoadU8Index(RAX, R12, R8); }, { 0x43, 0x0F, 0xB6, 0x04, 0x04 } },
    EncodingCase { "LoadU16Index", [](CX64Emitter& e) { e.LoadU16Index(RAX, R13, R8); }, { 0x43, 0x0F, 0xB7, 0x44, 0x05, 0x00 } },
    EncodingCase { "LoadS16Index", [](CX64Emitter& e) { e.LoadS16Index(RAX, RDX, R8); }, { 0x42, 0x0F, 0xBF, 0x04, 0x02 } },
    EncodingCase { "Load32Index", [](CX64Emitter& e) { e.Load32Index(RAX, R12, RCX); }, { 0x41, 0x8B, 0x04, 0x0C } },
    EncodingCase { "Store32Index", [](CX64Emitter& e) { e.Store32Index(R15, RCX, RAX); }, { 0x41, 0x89, 0x04, 0x0F } },
    EncodingCase { "Store16Index", [](CX64Emitter& e) { e.Store16Index(R15, R8, RAX); }, { 0x66, 0x43, 0x89, 0x04, 0x07 } },
    EncodingCase { "Store8Index", [](CX64Emitter& e) { e.Store8Index(R15, R8, RAX); }, { 0x43, 0x88, 0x04, 0x07 } },
    EncodingCase { "Store64Index", [](CX64Emitter& e) { e.Store64Index(R15, RCX, RAX); }, { 0x49, 0x89, 0x04, 0x0F } },
    EncodingCase { "MovsxWord", [](CX64Emitter& e) { e.MovsxR16(RAX, RDX); }, { 0x0F, 0xBF, 0xC2 } },
    EncodingCase { "MovsxByte", [](CX64Emitter& e) { e.MovsxR8(RAX, RDX); }, { 0x0F, 0xBE, 0xC2 } },
    EncodingCase { "MovsxSil", [](CX64Emitter& e) { e.MovsxR8(RAX, RSI); }, { 0x40, 0x0F, 0xBE, 0xC6 } },
    EncodingCase { "Bsr", [](CX64Emitter& e) { e.Bsr(RAX, RDX); }, { 0x0F, 0xBD, 0xC2 } },
    EncodingCase { "Btc", [](CX64Emitter& e) { e.BitOp64(7, RAX, 63); }, { 0x48, 0x0F, 0xBA, 0xF8, 0x3F } },
    EncodingCase { "Bts", [](CX64Emitter& e) { e.BitOp64(5, RAX, 63); }, { 0x48, 0x0F, 0xBA, 0xE8, 0x3F } },
    EncodingCase { "Btr", [](CX64Emitter& e) { e.BitOp64(6, RAX, 63); }, { 0x48, 0x0F, 0xBA, 0xF0, 0x3F } },
    EncodingCase { "Rol64", [](CX64Emitter& e) { e.Rol64Imm(RAX, 32); }, { 0x48, 0xC1, 0xC0, 0x20 } },
    EncodingCase { "MovRdxR13", [](CX64Emitter& e) { e.MovR64(RDX, R13); }, { 0x4C, 0x89, 0xEA } },
    EncodingCase { "PushR12", [](CX64Emitter& e) { e.Push(R12); }, { 0x41, 0x54 } },
    EncodingCase { "PushRbx", [](CX64Emitter& e) { e.Push(RBX); }, { 0x53 } },
    EncodingCase { "PopR15", [](CX64Emitter& e) { e.Pop(R15); }, { 0x41, 0x5F } },
    EncodingCase { "Movsd", [](CX64Emitter& e) { e.MovsdLoadXmm0(RBX, 0x10); }, { 0xF2, 0x0F, 0x10, 0x43, 0x10 } },
    EncodingCase { "MovsdStore", [](CX64Emitter& e) { e.MovsdStoreXmm0(RBX, 0x10); }, { 0xF2, 0x0F, 0x11, 0x43, 0x10 } },
    EncodingCase { "Jcc", [](CX64Emitter& e) { e.JccPlaceholder(CondNE); }, { 0x0F, 0x85, 0x00, 0x00, 0x00, 0x00 } },
    EncodingCase { "Jmp", [](CX64Emitter& e) { e.JmpPlaceholder(); }, { 0xE9, 0x00, 0x00, 0x00, 0x00 } },
    EncodingCase { "StoreImm", [](CX64Emitter& e) { e.StoreImm32(RBX, 0x84, 0x1000); }, { 0xC7, 0x83, 0x84, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00 } },
    EncodingCase { "CmpMemImm", [](CX64Emitter& e) { e.CmpMemImm(RBX, 0x88, 0x1004); }, { 0x81, 0xBB, 0x88, 0x00, 0x00, 0x00, 0x04, 0x10, 0x00, 0x00 } },
    EncodingCase { "CmpMem8", [](CX64Emitter& e) { e.CmpMem8Imm(RBX, 0, 0); }, { 0x80, 0x3B, 0x00 } },
    EncodingCase { "Addsd", [](CX64Emitter& e) { e.SdXmm0Mem(0x58, RBX, 0x110); }, { 0xF2, 0x0F, 0x58, 0x83, 0x10, 0x01, 0x00, 0x00 } },
    EncodingCase { "MovqRax", [](CX64Emitter& e) { e.MovqRaxFromXmm0(); }, { 0x66, 0x48, 0x0F, 0x7E, 0xC0 } },
    EncodingCase { "ShlRax1", [](CX64Emitter& e) { e.ShlR64Imm(RAX, 1); }, { 0x48, 0xC1, 0xE0, 0x01 } },
    EncodingCase { "ShrRdx53", [](CX64Emitter& e) { e.ShrR64Imm(RDX, 53); }, { 0x48, 0xC1, 0xEA, 0x35 } },
    EncodingCase { "CmpRaxR8", [](CX64Emitter& e) { e.CmpRR64(RAX, R8); }, { 0x4C, 0x39, 0xC0 } },
    EncodingCase { "AddRcxRbx", [](CX64Emitter& e) { e.AddRR64(RCX, RBX); }, { 0x48, 0x01, 0xD9 } },
    EncodingCase { "TestR12", [](CX64Emitter& e) { e.TestRR64(R12, R12); }, { 0x4D, 0x85, 0xE4 } },
    EncodingCase { "ImulImm", [](CX64Emitter& e) { e.ImulImm(RCX, RCX, 48); }, { 0x69, 0xC9, 0x30, 0x00, 0x00, 0x00 } },
    EncodingCase { "AddMem64", [](CX64Emitter& e) { e.AddMem64Imm8(RBP, 0x18, 1); }, { 0x48, 0x83, 0x45, 0x18, 0x01 } },
    EncodingCase { "CmpMemR9", [](CX64Emitter& e) { e.CmpMemReg(RDX, 4, R9); }, { 0x44, 0x39, 0x4A, 0x04 } },
    EncodingCase { "LoadU8Disp32", [](CX64Emitter& e) { e.LoadU8IndexDisp32(RDX, RBX, RDX, 0x1F1680); },
                   { 0x0F, 0xB6, 0x94, 0x13, 0x80, 0x16, 0x1F, 0x00 } },
    EncodingCase { "CallRsi", [](CX64Emitter& e) { e.CallReg(RSI); }, { 0xFF, 0xD6 } },
    EncodingCase { "CallR10", [](CX64Emitter& e) { e.CallReg(R10); }, { 0x41, 0xFF, 0xD2 } },
    EncodingCase { "LeaIndex", [](CX64Emitter& e) { e.LeaIndex(RDX, RDX, R9); }, { 0x42, 0x8D, 0x14, 0x0A } },
    EncodingCase { "TestMem8", [](CX64Emitter& e) { e.TestMem8Imm(RBX, 0x1C, 3); }, { 0xF6, 0x43, 0x1C, 0x03 } },
    EncodingCase { "AddRM", [](CX64Emitter& e) { e.AddRM(RCX, RBX, 0x2C); }, { 0x03, 0x4B, 0x2C } },
    EncodingCase { "CmpRM", [](CX64Emitter& e) { e.CmpRM(RDX, RBX, 0x1C); }, { 0x3B, 0x53, 0x1C } },
    EncodingCase { "CmpMem8Index", [](CX64Emitter& e) { e.CmpMem8IndexDisp32(RBX, RDX, 0x1F1680, 0); },
                   { 0x80, 0xBC, 0x13, 0x80, 0x16, 0x1F, 0x00, 0x00 } },
    EncodingCase { "LoadScaled4", [](CX64Emitter& e) { e.Load32Scaled4(R8, RBX, RCX, 0xBD34); },
                   { 0x44, 0x8B, 0x84, 0x8B, 0x34, 0xBD, 0x00, 0x00 } }),
    [](const ::testing::TestParamInfo<EncodingCase>& param) { return std::string(param.param.name); });
}

// Five NOPs fill five of the eight bytes, leaving three for a five-byte instruction.
TEST(EmitterTest, AFullBufferDropsTheRestOfTheInstructionAndEverythingAfter)
{
  uint8_t buffer[8] = {};
  CX64Emitter e(buffer, sizeof(buffer));
  e.Bytes({ 0x90, 0x90, 0x90, 0x90, 0x90 });
  ASSERT_TRUE(e.Ok());
  e.MovImm32(RCX, 0x11223344); // 5 bytes, 3 left
  EXPECT_FALSE(e.Ok());
  EXPECT_EQ(e.Length(), 8u);
  // The bytes that fit are kept: B9, the mov-to-ECX opcode, then 44 and 33, the low two bytes of
  // 0x11223344 in little-endian order. The last two immediate bytes are dropped.
  EXPECT_EQ(buffer[5], 0xB9);
  EXPECT_EQ(buffer[6], 0x44);
  EXPECT_EQ(buffer[7], 0x33);
  e.Ret();
  // Once the buffer is full, later instructions such as Ret add nothing, and Length stays at the
  // buffer size of 8.
  EXPECT_FALSE(e.Ok());
  EXPECT_EQ(e.Length(), 8u);
}

TEST(EmitterTest, PatchWritesALittleEndianDisplacementAndRefusesAFieldPastTheCode)
{
  uint8_t buffer[16] = {};
  CX64Emitter e(buffer, sizeof(buffer));
  // JmpPlaceholder writes E9 and a zero rel32, then returns the offset of that field, which is 1.
  uint64_t field = e.JmpPlaceholder();
  // 0xFFFFFFFB is -5. Measured from the end of the five-byte jump, it points back at the jump
  // itself, and it is stored low byte first: FB at offset 1 through FF at offset 4.
  e.Patch32(field, 0xFFFFFFFB);
  EXPECT_EQ(buffer[1], 0xFB);
  EXPECT_EQ(buffer[4], 0xFF);
  // A patch that lies within the written code keeps Ok true.
  EXPECT_TRUE(e.Ok());
  // A field at offset 3 would need bytes 3 to 6, past the 5 bytes written, so the patch is refused
  // and Ok turns false.
  e.Patch32(3, 0);
  EXPECT_FALSE(e.Ok());
}
