#pragma once

#include <cstdint>
#include <string>

// Decimal, or hexadecimal with a "0x"/"0X" prefix after an optional sign; more than
// 16 hexadecimal digits keep the last 16. Text that is no number gives 0.
int64_t ParseInteger(const std::string& text);
