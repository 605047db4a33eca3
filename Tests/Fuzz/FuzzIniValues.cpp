// One value through every writer of the settings file: the line editor adding a line,
// changing a plain, a quoted and a commented line of the root or of a game, and the
// whole-tree writer. The reader gives back the value each wrote, a comment on a changed line
// stays a comment, and a second edit with the same value changes nothing; a value no line can
// give back is left out by every writer, which then keeps the file's old value. The first
// byte of the input picks the file the editor starts from; the rest is the value. The
// reader takes every writer's line without a word about its quotes, and the host-core
// library reads each file as the program does; what the library writes (the value as its
// shader name) the program reads back as the library's record holds it.
#include "Core/Config.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Core/IniNames.h"
#include "FuzzSupport.h"
#include "IniConfig.h"
#include "IniRules/IniValues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
  [[noreturn]] void Fail(const char* what, const std::string& text)
  {
    fprintf(stderr, "fuzz_ini_values: %s\n--- file ---\n%s\n------------\n", what, text.c_str());
    abort();
  }

  // The reader's value at the path in the text, or nothing.
  bool ReadBack(const std::string& text, const std::string& path, std::string& value)
  {
    const std::string file = Fuzz::WriteScratch("Kestrel.ini", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    Util::Config::Node root("Global");
    if (Util::Config::LoadIniFile(root, file))
      Fail("a written file cannot be read", text);
    const Util::Config::Node* node = root.Find(path);
    if (!node || !node->HasValue())
      return false;
    value = node->ReadAs<std::string>();
    return true;
  }

  // The files the editor starts from, each setting Value in the root and in scud (when it
  // does at all) to "0"; and the comment each must keep.
  struct Start
  {
    const char* text;
    const char* comment;
  };
  const Start kStarts[] = {
    { "", "" },
    { "; mine\nA = 1\n", "; mine" },
    { "Value = 0\n[ scud ]\nValue = 0\n", "" },
    { "Value = \"0\"\r\n[ scud ]\r\nValue=\"0\"\r\n", "" },
    { "Value = 0 ; mine\n[ scud ]\n  Value = 0;theirs", "; mine" },
    { "[ scud ]\nValue = \"0\"   ; \"theirs\"\n[ Global ]\nValue = 0 ;", "; \"theirs\"" },
    { "\xEF\xBB\xBFValue = 0 ; mine\n[ Global, scud ]\nB = 1\n", "; mine" },
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  if (size == 0)
    return 0;
  const Start& start = kStarts[data[0] % (sizeof(kStarts) / sizeof(kStarts[0]))];
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool writable = Util::Config::IniValueFault(value).empty();
  if (writable != Util::Config::IniValueText(value).has_value())
    Fail("the value's fault and its text disagree", value);
  if (writable)
  {
    const IniRules::IniValueRead read = IniRules::ReadIniValue(*Util::Config::IniValueText(value));
    if (read.value != value || read.extraneousQuotes)
      Fail("the reader flags or changes the writers' own text", value);
  }

  const std::vector<Util::Config::IniSetting> settings = { { "Value", value }, { "scud", "Value", value } };
  const std::string edited = Util::Config::EditIniText(start.text, settings);
  if (Util::Config::EditIniText(edited, settings) != edited)
    Fail("a second edit with the same value changed the file", edited);
  if (edited.find(start.comment) == std::string::npos)
    Fail("the editor lost a comment", edited);

  Util::Config::Node tree("Global");
  tree.StoreAt("A", 1);
  tree.StoreAt("Value", value);
  tree.StoreAt("scud/Value", value);
  const std::string whole = Util::Config::ComposeIniText(tree, MakeIniHeader("Updated from GUI."));

  for (const std::string* text : { &edited, &whole })
  {
    for (const char* path : { "Value", "scud/Value" })
    {
      std::string back;
      const bool found = ReadBack(*text, path, back);
      if (writable && (!found || back != value))
        Fail("a value reads back as another one", *text);
      if (!writable && found && back != "0")
        Fail("a value no line can hold was written", *text);
    }
    // The library reads the global part alike.
    std::string_view body = *text;
    if (body.substr(0, kIniByteOrderMark.size()) == kIniByteOrderMark)
      body.remove_prefix(kIniByteOrderMark.size());
    const KestrelHostCore::IniConfig::KeyMap map = KestrelHostCore::IniConfig::ParseGlobal(body);
    const auto found = map.find("Value");
    if (writable && (found == map.end() || found->second != value))
      Fail("the host-core library reads a value as another one", *text);
  }

  // The library writes the value as its shader name (cut as its record's field cuts it),
  // into a new file and over a line of the program's; the program reads it back.
  const std::string name = value.substr(0, std::min({ value.size(), value.find('\0'), size_t{ 63 } }));
  const bool nameWritable = Util::Config::IniValueFault(name).empty();
  KestrelHostCore::HostCoreConfig config{};
  config.StructSize = KestrelHostCore::kConfigStructSize;
  config.Version = KestrelHostCore::kConfigVersion;
  std::memcpy(config.CrtShaderName, name.data(), name.size());
  for (const char* original : { "", "[ Global ]\r\nCrtShaderName = \"0\" ; mine\r\n" })
  {
    const std::string file = Fuzz::WriteScratch("HostCore.ini", reinterpret_cast<const uint8_t*>(original), std::strlen(original));
    if (*original == '\0')
      std::remove(file.c_str());
    KestrelHostCore::IniConfig::Save(file, config);
    std::string written;
    Util::Config::ReadIniText(file, written);
    std::string back;
    const bool found = ReadBack(written, "CrtShaderName", back);
    if (nameWritable && (!found || back != name))
      Fail("the program reads the library's value as another one", written);
    if (!nameWritable && found && back != "0")
      Fail("the library wrote a value no line can hold", written);
  }
  return 0;
}
