#pragma once
// A set name of the test's own, whose HD pack and dump folders beside the test program
// are removed when the test ends.

#include "Core/DataPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class CSetFolders
{
public:
  static std::string NameForTest()
  {
    return "hdtest-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  CSetFolders()
  {
    name = NameForTest();
    pack = DataPath(DataFolder::Assets) + "HDTextures/" + name;
    dumps = DataPath(DataFolder::Assets) + "DumpTextures/" + name;
    std::error_code ignored;
    std::filesystem::remove_all(pack, ignored);
    std::filesystem::remove_all(dumps, ignored);
    std::filesystem::create_directories(pack, ignored);
  }
  ~CSetFolders()
  {
    std::error_code ignored;
    std::filesystem::remove_all(pack, ignored);
    std::filesystem::remove_all(dumps, ignored);
  }
  CSetFolders(const CSetFolders&) = delete;
  CSetFolders& operator=(const CSetFolders&) = delete;

  // A file in the pack (folders made as needed); returns its path.
  std::string Add(const std::string& relative, const std::string& content = "x")
  {
    std::filesystem::path path = std::filesystem::path(pack) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string name, pack, dumps;
};
