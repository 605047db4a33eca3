#pragma once
// Plain files for the library: opened for reading, created exclusively, and new
// files that replace a target only once they are complete.

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace KestrelHostCore
{
  std::string ErrnoText(int error);

  class CFile
  {
  public:
    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&& other) noexcept;
    ~CFile();

    // Other readers may have the file open at the same time.
    static CFile OpenRead(const std::string& path);
    // Fails when something already exists at the path. Messages name the file as shownAs
    // when given (a temporary file is reported as the file it is written for).
    static CFile CreateExclusive(const std::string& path, const std::string& shownAs = std::string());
    // The same without failing: a closed file, with the reason in error. The file is
    // locked for its writer until it is closed, the sign to a sweep of leftover
    // temporary files that its writer is at work.
    static CFile TryCreateExclusive(const std::string& path, const std::string& shownAs, int& error);

    FILE* Get() const { return m_file; }
    const std::string& Path() const { return m_path; }
    uint64_t Length() const;
    size_t ReadSome(void* buffer, size_t count);
    void ReadExactly(void* buffer, size_t count);
    void Write(const void* data, size_t count);
    // Flushes to the disk; a failure here means the data may be lost.
    void Sync();
    // Closes, failing when the system reports an error on closing.
    void CloseChecked();
    void Close() noexcept;

  private:
    CFile(FILE* file, std::string path) : m_file(file), m_path(std::move(path)) {}
    FILE* m_file = nullptr;
    std::string m_path;
  };

  // A new file written beside the target under a temporary name of its own
  // ("<target>.tmp-<pid>-<n>", created exclusively, so a second writer of the same
  // target never writes into it). Commit syncs it, moves it over the target and syncs
  // the folder; until then the target is untouched, and a replacing file that is
  // dropped without Commit removes its temporary file. Temporary files of the same target
  // that writers no longer running left behind are removed when the next one starts. Every
  // failure names the target: the temporary file is no name the user knows.
  class CReplacingFile
  {
  public:
    explicit CReplacingFile(std::string target);
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;
    ~CReplacingFile();

    CFile& File() { return m_file; }
    const std::string& TemporaryPath() const { return m_temporary; }
    void Commit();

  private:
    std::string m_target;
    std::string m_temporary;
    CFile m_file;
    bool m_committed = false;
  };
}
