/*
 * Makes a unique folder under the system temp directory and, on destruction, gives the owner full
 * rights to it and deletes the whole tree, ignoring any errors.
 */
#pragma once
// A folder of the test's own, removed with everything in it when the test ends.

#include <filesystem>
#include <string>

class CTempDir
{
public:
  CTempDir()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place; if it fails, Path() is empty.
    if (!mkdtemp(pattern.data()))
      pattern.clear();
    m_path = pattern;
  }
  ~CTempDir()
  {
    std::error_code ignored;
    // Restores the owner's rights on the top folder first, so that remove_all can delete its
    // contents even when a test left it unwritable.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
  }
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
  std::filesystem::path m_path;
};
