#pragma once
// Pictures of the texture sheet as 32-bit BMP files (version-4 header with bit-field
// masks), one per way of reading a 16-bit texel.

#include <cstdint>
#include <string>

// The colour of one texel as the bytes blue, green, red, alpha (little-endian word).
using TexelToBGRA = uint32_t (*)(uint16_t texel);

// Builds the whole file in memory and writes it at once; rows go bottom-up unless
// topDown is set. True when the file was written completely.
bool WriteTextureBMP(const std::string& path, const uint16_t* texels, uint32_t width, uint32_t height, bool topDown,
                     TexelToBGRA convert);

// The thirteen dumps of a 2048 x 2048 sheet into folder (ending in '/'), each followed
// by its message on the standard output.
void WriteTextureDumps(const std::string& folder, const uint16_t* sheet);
