#pragma once
// Whole-file image readers and writers: PNG out (RGB8, RGBA8), PNG, WebP and DDS in.
// Failures come back as short English texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DdsImage
{
  int format = 0;             // VkFormat
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 0;
  uint32_t blockBytes = 0;    // 8 or 16
  std::vector<uint8_t> data;  // every present level, largest first, as stored
};

// true when writing failed in any way, with the reason (the system's words for a file
// that could not be written) in *error when error is not null. The file is written whole
// or not at all.
bool WritePngRgb8(const std::string& path, const uint8_t* pixels, int width, int height, std::string* error = nullptr);
bool WritePngRgba8(const std::string& path, const uint8_t* pixels, int width, int height, std::string* error = nullptr);
// The PNG file bytes of an RGB8 (channels 3) or RGBA8 (channels 4) image; empty on failure.
std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, int channels);

bool DecodePng(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height,
               std::string* error = nullptr);
// WebP through libwebp, refused before decoding when the declared picture is larger
// than its bytes can plausibly describe (see ImageFiles.cpp). With outWidth and outHeight
// above 0, libwebp scales the picture to that size as it decodes (a reduced pixel is the
// average of the area it covers), so no full-size picture is made; width and height are
// then the output's. rgba is left alone on failure.
bool DecodeWebP(const uint8_t* bytes, size_t size, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height, std::string& error,
                int outWidth = 0, int outHeight = 0);
bool ParseDds(const uint8_t* bytes, size_t size, DdsImage& out, std::string& error);
bool LoadDdsFile(const std::string& path, bool compressed, DdsImage& out, std::string& error);
bool LoadImageRgba8(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height, std::string& error);
bool ReadFileToVector(const std::string& path, std::vector<uint8_t>& bytes);
std::string PathExtensionLower(const std::string& path);
