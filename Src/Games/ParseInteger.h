#pragma once

#include <cstdint>
#include <string>

// Decimal, or hexadecimal with a "0x"/"0X" prefix after an optional sign; more than
// 16 hexadecimal digits keep the last 16. Text that is no number gives 0.
int64_t ParseInteger(const std::string& text);
// Decimal, or "0x"/"0X" and hexadecimal digits, within 32 bits, with blanks around it
// allowed: false for anything else, which is no number at all.
bool ParseStrictU32(const std::string& text, uint32_t& value);
