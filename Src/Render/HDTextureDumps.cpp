// Texture dumps: the render thread copies a drawn texture's texels and queues them; the
// writer thread decodes them to RGBA and writes the PNG file.

#include "Render/HDTextures.h"

#include "Core/LeftoverTemporaries.h"
#include "Core/Logger.h"
#include "Render/Image/ImageCodecs.h"

#include <cstring>
#include <filesystem>

namespace Vulkan3D
{
  // Runs on the caller's thread and only copies: the width by height window at (x, y) of the
  // 16-bit page goes into a request and is queued, and the writer thread decodes and writes it
  // later, so pageTexels need only stay valid during this call.
  void CHDTextures::DumpTexture(uint64_t hash, int page, int x, int y, int width, int height, int format, const uint16_t* pageTexels,
                                int pageWidth, int pageHeight, bool hasAlpha)
  {
    if (!m_dump || hash == 0 || !pageTexels || width <= 0 || height <= 0 || pageWidth <= 0 || pageHeight <= 0)
      return;
    {
      std::lock_guard<std::mutex> lock(m_dumpMutex);
      // Written and still-queued dumps together count against kDumpLimit, so once the limit is
      // reached later textures return here before any disk access.
      if (m_dumpsWritten + m_dumps.size() >= kDumpLimit)
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_dumpFolder, ec);
    // A path that exists but is not a directory becomes not_a_directory, so the error branch below
    // also covers it when create_directories leaves ec clear.
    if (!ec && !std::filesystem::is_directory(m_dumpFolder, ec) && !ec)
      ec = std::make_error_code(std::errc::not_a_directory);  // a file is in the way
    if (ec)
    {
      LogError("HD textures: cannot create '%s': %s", m_dumpFolder.c_str(), std::strerror(ec.value()));
      return;
    }
    HDDumpRequest request;
    request.width = width;
    request.height = height;
    request.format = format;
    request.hasAlpha = hasAlpha;
    request.texels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int i = 0; i < height; ++i)
    {
      // Coordinates wrap around the page in both directions; ((v % n) + n) % n also maps
      // negatives, e.g. y + i = -1 with pageHeight 512 gives -1, then 511, then 511.
      const uint16_t* line = pageTexels + static_cast<size_t>(((y + i) % pageHeight + pageHeight) % pageHeight) * pageWidth;
      for (int j = 0; j < width; ++j)
        request.texels[static_cast<size_t>(i) * width + j] = line[((x + j) % pageWidth + pageWidth) % pageWidth];
    }
    request.path = m_dumpFolder + "/" + DumpFileName(page, x, y, width, height, format, hash);
    {
      std::lock_guard<std::mutex> lock(m_dumpMutex);
      m_dumps.push_back(std::move(request));
    }
    m_dumpWake.notify_one();
  }

  void CHDTextures::StartDumpWriter()
  {
    // A call while the writer already runs does nothing.
    if (m_writer.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(m_dumpMutex);
      // Cleared under the lock before the thread starts, so a flag left set by an earlier
      // StopDumpWriter does not end the new thread at once.
      m_writerStop = false;
    }
    // The dump folder is the program's own: what a dump killed half-way left there goes
    // before the next dump, off the render thread.
    m_writer = std::thread(
      [this, folder = m_dumpFolder]
      {
        RemoveLeftoverTemporaries(folder, [](std::string_view name) { return name.starts_with("tex_") && name.ends_with(".png"); });
        DumpWriterThread();
      });
  }

  void CHDTextures::StopDumpWriter()
  {
    if (!m_writer.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(m_dumpMutex);
      // The writer leaves its loop only once the queue is empty, so the join below returns after
      // every queued dump has been written or has failed.
      m_writerStop = true;
    }
    m_dumpWake.notify_all();
    m_writer.join();
  }

  void CHDTextures::DumpWriterThread()
  {
    // The lock is held while waiting and while updating counters, and released for decoding and
    // writing so DumpTexture can queue meanwhile.
    std::unique_lock<std::mutex> lock(m_dumpMutex);
    std::vector<uint8_t> rgba;
    for (;;)
    {
      m_dumpWake.wait(lock, [this] { return m_writerStop || !m_dumps.empty(); });
      if (m_dumps.empty())
        break;  // stopping, and everything queued is written
      HDDumpRequest request = std::move(m_dumps.front());
      m_dumps.pop_front();
      // Marks a request taken off the queue but not finished, so WaitForDumps does not return
      // while the last file is still being written.
      m_writerBusy = true;
      lock.unlock();

      rgba.resize(request.texels.size() * 4);
      for (size_t i = 0; i < request.texels.size(); ++i)
      {
        DecodeTexel(request.texels[i], request.format, &rgba[i * 4]);
        // Alpha is forced to 255 for textures flagged without alpha, whatever DecodeTexel
        // produced.
        if (!request.hasAlpha)
          rgba[i * 4 + 3] = 255;
      }
      std::string reason;
      // A true result is treated as a failure, with reason filled for the log.
      const bool failed = WritePngRgba8(request.path, rgba.data(), request.width, request.height, &reason);

      lock.lock();
      m_writerBusy = false;
      if (failed)
      {
        ++m_dumpErrors;
        // Only the first failure is logged; later ones are counted in m_dumpErrors.
        if (!m_errorLogged)
        {
          m_errorLogged = true;
          LogError("HD textures: could not write '%s': %s.", request.path.c_str(), reason.c_str());
        }
      }
      else
      {
        ++m_dumpsWritten;
        if (!request.hasAlpha)
        {
          ++m_opaqueFlattened;
          if (!m_opaqueLogged)
          {
            m_opaqueLogged = true;
            LogInfo("HD textures: '%s' is drawn by materials that ignore the texture's alpha; the dump is written opaque (the source bit is a "
                    "1-bit transparency dither, not colour data).",
                    request.path.c_str());
          }
        }
        if (m_dumpsWritten == 1)
          LogInfo("HD textures: dumped the first texture to '%s'.", request.path.c_str());
      }
      // Wakes WaitForDumps after each request so it can recheck the queue.
      m_dumpIdle.notify_all();
    }
    m_writerBusy = false;
    m_dumpIdle.notify_all();
  }

  void CHDTextures::WaitForDumps() const
  {
    std::unique_lock<std::mutex> lock(m_dumpMutex);
    // Also returns when no writer thread exists, e.g. when dumping was never turned on.
    m_dumpIdle.wait(lock, [this] { return (m_dumps.empty() && !m_writerBusy) || !m_writer.joinable(); });
  }

  uint32_t CHDTextures::DumpsWritten() const
  {
    std::lock_guard<std::mutex> lock(m_dumpMutex);
    return m_dumpsWritten;
  }

  uint32_t CHDTextures::DumpErrors() const
  {
    std::lock_guard<std::mutex> lock(m_dumpMutex);
    return m_dumpErrors;
  }

  uint32_t CHDTextures::DumpsQueued() const
  {
    std::lock_guard<std::mutex> lock(m_dumpMutex);
    return static_cast<uint32_t>(m_dumps.size());
  }

  uint32_t CHDTextures::OpaqueFlattened() const
  {
    std::lock_guard<std::mutex> lock(m_dumpMutex);
    return m_opaqueFlattened;
  }
}
