#pragma once
// Covers and thumbnails to RGBA8: the PNG decoder ("wic") and libwebp, picked by
// TSLR_BOXART_DECODER, reduced to a maximum width: a PNG bilinearly after decoding, a WebP
// by libwebp while decoding (each pixel the average of the area it covers).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Pictures wider than maxWidth (when it is above 0) come back maxWidth wide with the
// height that keeps the aspect ratio (at least 1). Rows top to bottom, 4 bytes a pixel.
bool DecodeImageFile(const std::filesystem::path& path, int maxWidth, std::vector<uint8_t>& image, int& width,
                     int& height);
bool DecodeImageWic(const std::filesystem::path& path, int maxWidth, std::vector<uint8_t>& image, int& width,
                     int& height);
bool DecodeImageWebp(const std::filesystem::path& path, int maxWidth, std::vector<uint8_t>& image, int& width,
                     int& height);

// The same back ends and choice on bytes already in memory; name only labels the log line.
bool DecodeImageMemory(const uint8_t* bytes, size_t size, const std::string& name, int maxWidth,
                       std::vector<uint8_t>& image, int& width, int& height);

// Bilinear reduction with pixel centres at half steps, rounded to nearest per channel.
void ScaleRgbaBilinear(const uint8_t* source, int width, int height, int outWidth, int outHeight,
                       std::vector<uint8_t>& output);
// The height a picture of width x height gets at maxWidth: rounded to nearest, at least 1.
int ScaledHeight(int width, int height, int maxWidth);
// The size from a PNG's header or a WebP's headers without decoding; false for anything else.
bool PeekImageSize(const uint8_t* bytes, size_t size, int& width, int& height);
