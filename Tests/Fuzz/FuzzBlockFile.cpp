// Block files (save states and NVRAM): the block chain of a file, each block sought by
// name and read in pieces, past its end too.
#include "Core/BlockFile.h"
#include "FuzzSupport.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  const std::string path = Fuzz::WriteScratch("state.st", data, size);
  static const char* const kNames[] = { "Header", "Vozar 3", "53C810", "53C810 PCI", "53C810 Run", "PowerPC", "Real3D",
                                        "Sound Board", "Missing" };
  CNamedBlockFile file;
  if (file.OpenForReading(path) != 0)
    return 0;
  std::vector<uint8_t> buffer(4096);
  for (const char* name : kNames)
  {
    if (file.SeekBlock(name) != 0)
      continue;
    bool flag = false;
    (void)file.ReadFlag(&flag);
    (void)file.ReadBytes(buffer.data(), 3);
    (void)file.ReadBytes(buffer.data(), static_cast<uint32_t>(buffer.size()));
    (void)file.ReadBytes(buffer.data(), static_cast<uint32_t>(buffer.size()));
  }
  file.CloseFile();
  return 0;
}
