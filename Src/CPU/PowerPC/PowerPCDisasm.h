#pragma once
// Instruction words to text, for the translator's dumps and mismatch reports.

#include <cstddef>
#include <cstdint>

// Writes the mnemonic (at most 8 characters plus the terminator; give 64 bytes) and the
// operand text (cut to operandsSize). Returns false when text was produced for a valid
// form, true when the word matches no instruction or is an invalid form (whose text is
// still produced when it matched).
bool PowerPCDisassemble(uint32_t word, uint32_t address, char* mnemonic, char* operands, size_t operandsSize, bool simplified);
bool PowerPCSimplifiedMnemonic(uint32_t word, uint32_t address, char* mnemonic, char* operands, size_t operandsSize);
// Appends the name of the register whose swapped 10-bit SPR field is given.
void PowerPCSPRName(char* text, uint32_t sprField);
uint32_t PowerPCDisasmMask(uint32_t mb, uint32_t me);
