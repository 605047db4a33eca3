// kimage: the image codecs from the command line, writing raw pixels or texel blocks.

#include "Core/Logger.h"
#include "Render/Image/ImageCodecs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
  // Returns 2 for a command line that matches no form, so it can be told apart from the exit code
  // 1 that Fail gives when the work itself goes wrong.
  int Usage()
  {
    std::fprintf(stderr, "usage: kimage load FILE OUT | png FILE OUT | dds FILE [--zst] OUT | write-rgb IN W H OUT.png | write-rgba IN W H OUT.png\n");
    return 2;
  }

  int Fail(const std::string& text)
  {
    std::fprintf(stderr, "kimage: error: %s\n", text.c_str());
    return 1;
  }

  bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
  {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
      return false;
    const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), file);
    // The file is closed even after a short write, and success needs both a full write and a clean
    // close.
    return std::fclose(file) == 0 && written == bytes.size();
  }

  int WriteRgba(const std::string& out, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
  {
    // The output file holds only pixels with no header, so the size is reported on standard error.
    std::fprintf(stderr, "kimage: %ux%u\n", width, height);
    return WriteFile(out, rgba) ? 0 : Fail("could not write " + out);
  }
}

int main(int argc, char** argv)
{
  // Log messages go to standard error at Info severity and above, away from the files the commands
  // write.
  InstallLogger(std::make_shared<CFileLogger>(LogSeverity::Info, std::vector<std::string> {}, std::vector<FILE*> {stderr}));
  if (argc < 2)
    return Usage();
  const std::string command = argv[1];
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  std::string error;
  // Each command needs its exact argument count; a mismatch falls through to Usage at the end.
  if (command == "load" && argc == 4)
  {
    if (!LoadImageRgba8(argv[2], rgba, width, height, error))
      return Fail(error);
    return WriteRgba(argv[3], rgba, width, height);
  }
  if (command == "png" && argc == 4)
  {
    std::vector<uint8_t> bytes;
    if (!ReadFileToVector(argv[2], bytes))
      return Fail("the file could not be read");
    if (!DecodePng(bytes.data(), bytes.size(), rgba, width, height, &error))
      return Fail(error);
    return WriteRgba(argv[3], rgba, width, height);
  }
  // With --zst the output path is the fifth argument, so argv[argc - 1] names the output in both
  // forms, and argc == 5 is the flag passed to LoadDdsFile.
  if (command == "dds" && (argc == 4 || (argc == 5 && std::strcmp(argv[3], "--zst") == 0)))
  {
    DdsImage image;
    if (!LoadDdsFile(argv[2], argc == 5, image, error))
      return Fail(error);
    std::fprintf(stderr, "kimage: format=%d %ux%u levels=%u block=%u bytes=%zu\n", image.format, image.width, image.height, image.mipLevels,
                 image.blockBytes, image.data.size());
    return WriteFile(argv[argc - 1], image.data) ? 0 : Fail(std::string("could not write ") + argv[argc - 1]);
  }
  if ((command == "write-rgb" || command == "write-rgba") && argc == 6)
  {
    const int channels = command == "write-rgb" ? 3 : 4;
    const int w = std::atoi(argv[3]);
    const int h = std::atoi(argv[4]);
    std::vector<uint8_t> pixels;
    if (!ReadFileToVector(argv[2], pixels))
      return Fail("the file could not be read");
    // atoi gives 0 for text that is not a number, so such sizes fail here. A 4x2 write-rgb needs
    // at least 24 bytes; any extra bytes are ignored.
    if (w <= 0 || h <= 0 || pixels.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels))
      return Fail("write failed");
    const bool failed = channels == 3 ? WritePngRgb8(argv[5], pixels.data(), w, h) : WritePngRgba8(argv[5], pixels.data(), w, h);
    return failed ? Fail("write failed") : 0;
  }
  return Usage();
}
