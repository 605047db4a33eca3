/*
 * Reads the settings file into a Node tree and writes a tree back out as a whole file. LoadIniFile
 * goes line by line: a section line picks the nodes that the following settings go to, and each
 * setting line is parsed once for every picked node. ComposeIniText gets its settings from
 * IniSettingsOf and groups them into one block per section. WriteIniText writes that text only
 * when it differs from the file's bytes. SaveIniFile holds the file's CIniFileLock from composing
 * through writing. The free functions at the end build the header that UpdateHeader in the file
 * editor looks for: ";;", the title line, the reason and time lines, then ";;".
 */
#include "Core/IniFile.h"
#include "Core/AtomicFile.h"
#include "Core/IniFileEdit.h"
#include "Core/IniFileLock.h"
#include "Core/IniNames.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
  // ComposeIniPreamble puts this block after the header's closing ";;" and its two empty lines.
  const char* const kOverviewBlock =
    ";\n"
    "; Quick Overview\n"
    "; --------------\n"
    ";\n"
    "; All settings are case sensitive.  Values are whole numbers (hexadecimal\n"
    "; after 0x), decimals such as 60.000, true or false (also on/off, yes/no, 1/0)\n"
    "; or text, put between double quotes when it holds a ';'.  Unknown names are\n"
    "; ignored; Kestrel.log names every value that was out of range and replaced.\n"
    ";\n"
    "; Global options apply to all games.  To create configuration profiles for\n"
    "; individual games, place settings under sections with the same name as the\n"
    "; corresponding MAME ROM set, like so:\n"
    ";\n"
    ";       ; Scud Race\n"
    ";       [ scudau ]\n"
    ";\n"
    ";       SoundVolume = 50\n"
    ";       MusicVolume = 200\n"
    ";       ; ... etc. ...\n"
    ";\n"
    "; README.md, at the top of Kestrel's sources, describes this file, and\n"
    "; 'Kestrel -help' lists the options.  Only default inputs are assigned here.\n"
    ";\n";

  // The text before the line's comment.
  std::string CutComment(const std::string& line)
  {
    // When the line has no comment, substr(0, npos) keeps the whole line.
    return line.substr(0, IniRules::IniCommentStart(line));
  }

  // A section or setting named twice in one file reaches the same node, so a later line's value
  // replaces the earlier one.
  Util::Config::Node& FindOrAdd(Util::Config::Node& root, const std::string& path)
  {
    Util::Config::Node* node = root.Find(path);
    return node ? *node : root.AddPath(path);
  }

  // The sections a section line names; the empty name and "Global" are the root. A name no
  // section line could give back is reported and selects nothing, so that the settings under
  // it are not taken for those of another section.
  void SelectSections(Util::Config::Node& root, const std::string& names, std::vector<Util::Config::Node*>& sections,
                      const std::string& path, int lineNumber)
  {
    // Clearing first means that when a section line's names are all refused, nothing is selected,
    // and every setting line up to the next section line is dropped.
    sections.clear();
    std::istringstream stream(names);
    for (const std::string& piece : SplitStreamText(stream, ','))
    {
      std::string name = Util::StripSpaces(piece);
      Util::Config::Node* section;
      if (name.empty() || name == "Global")
        section = &root;
      else if (const std::string fault = Util::Config::IniSectionNameFault(name); !fault.empty())
      {
        LogError("%s:%d: Section name '%s' cannot be used: %s. Its settings are ignored and its lines kept as they are.",
                 path.c_str(), lineNumber, name.c_str(), fault.c_str());
        continue;
      }
      else
      {
        section = &FindOrAdd(root, name);
        section->MarkSection();
      }
      // A node is listed once, so "[ a, a ]" or "[ , Global ]" stores each setting line only once
      // in it.
      bool listed = false;
      for (Util::Config::Node* known : sections)
        listed = listed || known == section;
      if (!listed)
        sections.push_back(section);
    }
  }

  // Used as the unique_ptr deleter, so the file is closed on every return path. A failed fopen
  // leaves a null pointer, and no deleter runs for it.
  struct FileCloser
  {
    void operator()(FILE* file) const { fclose(file); }
  };
}

namespace Util
{
  namespace Config
  {
    bool LoadIniFile(Node& root, const std::string& path)
    {
      std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "r"));
      if (!file)
        return LogError("Unable to open '%s'. Configuration will not be loaded.", path.c_str()) != 0;

      // The root is emptied only after the file has opened, so a file that cannot be opened leaves
      // the caller's tree untouched.
      Node fresh("Global");
      root.Swap(fresh);
      // Lines before any section line belong to the root.
      std::vector<Node*> sections{ &root };
      char* buffer = nullptr;
      size_t capacity = 0;
      bool failed = false;
      for (int lineNumber = 1;; lineNumber++)
      {
        // getline grows buffer as needed, and the buffer is freed once after the loop. A negative
        // length means either end of file or a read error, and only the error makes the function
        // return true.
        ssize_t length = getline(&buffer, &capacity, file.get());
        if (length < 0)
        {
          if (ferror(file.get()))
          {
            LogError("%s:%d: File read error. Configuration will be incomplete.", path.c_str(), lineNumber);
            failed = true;
          }
          break;
        }
        // Built from length, so a NUL byte inside the line is kept. ParseIniSettingLine then cuts
        // the name at it.
        std::string line(buffer, static_cast<size_t>(length));
        if (!line.empty() && line.back() == '\n')
          line.pop_back();
        // Some editors begin a UTF-8 file with a byte-order mark; it is no part of the first line.
        if (lineNumber == 1 && line.compare(0, kIniByteOrderMark.size(), kIniByteOrderMark) == 0)
          line.erase(0, kIniByteOrderMark.size());
        // The comment is cut before stripping, so "[ a ] ; note" is still seen as a section line.
        line = StripSpaces(CutComment(line));
        if (line.empty())
          continue;
        // "[]" gives an empty name, which SelectSections takes as the root.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        {
          SelectSections(root, line.substr(1, line.size() - 2), sections, path, lineNumber);
          continue;
        }
        // The line is stored in every selected section, but its error is logged only once: after
        // the first report, alreadyReported is passed as true.
        bool reported = false;
        for (Node* section : sections)
          reported = ParseIniSettingLine(*section, path, lineNumber, line, reported) || reported;
      }
      free(buffer);
      return failed;
    }

    bool ParseIniSettingLine(Node& section, const std::string& path, int lineNumber, const std::string& text,
                             bool alreadyReported)
    {
      // The name ends at the first '=', so "A = b=c" stores "b=c" under A.
      size_t equals = text.find('=');
      if (text.empty() || equals == std::string::npos)
      {
        if (!alreadyReported)
          LogError("%s:%d: Syntax error. No '=' found.", path.c_str(), lineNumber);
        return true;
      }
      std::string name = StripSpaces(text.substr(0, equals));
      if (name.empty())
      {
        if (!alreadyReported)
          LogError("%s:%d: Syntax error. Setting name missing before '='.", path.c_str(), lineNumber);
        return true;
      }
      // A path ends at a zero byte: the name is the part before it.
      name.resize(std::min(name.size(), name.find('\0')));
      if (const std::string fault = IniSettingNameFault(name); !fault.empty())
      {
        if (!alreadyReported)
          LogError("%s:%d: Setting name '%s' cannot be used: %s. The line is ignored and kept as it is.", path.c_str(),
                   lineNumber, name.c_str(), fault.c_str());
        return true;
      }
      // A line in the form a writer gives the value is taken without a word, whatever quotes
      // the value holds.
      IniRules::IniValueRead value = IniRules::ReadIniValue(std::string_view(text).substr(equals + 1));
      // The warning makes the result true, but the value is still stored below.
      bool result = false;
      if (value.extraneousQuotes)
      {
        if (!alreadyReported)
          LogError("%s:%d: Warning: Extraneous quotes present on line.", path.c_str(), lineNumber);
        result = true;
      }
      FindOrAdd(section, name).Store(value.value);
      return result;
    }

    void WriteIniSection(std::ostream& stream, const std::string& name, const std::vector<IniSetting>& settings)
    {
      // The root's block is written under "[ Global ]", which the reader maps back to the root.
      stream << "[ " << name << " ]\n\n";
      for (const IniSetting& setting : settings)
      {
        // The one form every writer gives a value; one that no line gives back is left out
        // (IniSettingsOf has said so).
        const std::optional<std::string> value = IniValueText(setting.value);
        if (!setting.name.empty() && value)
          stream << setting.name << " = " << *value << "\n";
      }
      stream << "\n\n";
    }

    std::string ComposeIniText(const Node& root, const std::string& header, std::vector<std::string>* leftOut)
    {
      std::ostringstream text;
      if (!header.empty())
        text << header << "\n\n";
      // The settings come section by section, the root's first.
      const std::vector<IniSetting> settings = IniSettingsOf(root, leftOut);
      // IniSettingsOf lists the root's settings first and each section's settings together, so a
      // block is written out whenever the section name changes. The first block is always Global,
      // even when it is empty. For example, (Global,A), (scud,B) gives "[ Global ]" holding A,
      // then "[ scud ]" holding B. An empty section's entry has an empty name, so it writes only
      // its header line.
      std::vector<IniSetting> block;
      std::string section = "Global";
      for (const IniSetting& setting : settings)
      {
        if (setting.section != section)
        {
          WriteIniSection(text, section, block);
          block.clear();
          section = setting.section;
        }
        block.push_back(setting);
      }
      WriteIniSection(text, section, block);
      return ToCrLfLineEnds(text.str());
    }

    std::string IniRealFile(const std::string& path)
    {
      std::error_code error;
      // The error_code overloads do not throw. A failed or empty resolution falls back to the path
      // as given.
      if (std::filesystem::is_symlink(path, error))
      {
        const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
        if (!error && !target.empty())
          return target.string();
      }
      return path;
    }

    IniSaveResult IniSavedAsItIs(const std::string& path)
    {
      IniSaveResult result;
      // Counts as saved without touching the file.
      result.outcome = IniSaveResult::EOutcome::Saved;
      result.file = IniRealFile(path);
      return result;
    }

    IniSaveResult WithLeftOut(IniSaveResult result, std::vector<std::string> leftOut)
    {
      // Settings left out are reported only with a successful save.
      if (result)
        result.leftOut = std::move(leftOut);
      return result;
    }

    int ReadIniText(const std::string& path, std::string& text)
    {
      // The return value is the errno of the open or of a failed read. The bytes are appended to
      // whatever text already holds.
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0)
        return errno;
      char buffer[64 * 1024];
      int code = 0;
      for (;;)
      {
        // A read interrupted by a signal is retried. Any other error stops the loop, keeping the
        // bytes read so far.
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got > 0)
          text.append(buffer, static_cast<size_t>(got));
        else if (got == 0)
          break;
        else if (errno != EINTR)
        {
          code = errno;
          break;
        }
      }
      close(fd);
      return code;
    }

    IniSaveResult WriteIniText(const std::string& path, const std::string& text, const std::string* current,
                               std::string_view said)
    {
      IniSaveResult result;
      result.file = IniRealFile(path);
      // A file that holds these bytes already is the saved file: replacing it by a copy would
      // leave a hard link the player keeps to it naming the old copy.
      // Only a regular file of the same size is read to compare.
      bool unchanged = false;
      // The caller's copy is compared directly. Otherwise the stat checks run first, so a file
      // that is not regular or has a different size is never read.
      if (current)
        unchanged = *current == text;
      else
      {
        struct stat info{};
        std::string read;
        unchanged = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<size_t>(info.st_size) == text.size() && ReadIniText(path, read) == 0 && read == text;
      }
      // On failure, reason holds the system's words and the outcome is never set to Saved.
      if (!unchanged && !ReplaceFileAtomically(path, text, &result.reason))
      {
        LogError("Unable to write to '%s': %s. Configuration will not be saved.", result.file.c_str(),
                 result.reason.c_str());
        return result;
      }
      // The file holds the settings either way; only a write that took place is said.
      result.outcome = IniSaveResult::EOutcome::Saved;
      // An unchanged file counts as saved but prints nothing, so saving the same settings twice
      // prints one line.
      if (!unchanged)
      {
        const std::string line = std::string(said) + " to '" + result.file + "'.";
        printf("%s\n", line.c_str());
        LogInfo("%s", line.c_str());
      }
      return result;
    }

    IniSaveResult IniLockRefused(const std::string& path, const CIniFileLock& lock)
    {
      IniSaveResult result;
      result.file = IniRealFile(path);
      // GaveUp and Busy are logged differently, but neither writes the file.
      if (lock.State() == CIniFileLock::EState::GaveUp)
      {
        result.outcome = IniSaveResult::EOutcome::GaveUp;
        LogError("Quitting while another copy of Kestrel is using the settings file '%s'. Configuration will not be "
                 "saved.",
                 result.file.c_str());
      }
      else
      {
        result.outcome = IniSaveResult::EOutcome::Busy;
        LogError("Another copy of Kestrel is using the settings file '%s'. Configuration will not be saved.",
                 result.file.c_str());
      }
      return result;
    }

    IniSaveResult SaveIniFile(const std::string& path, const Node& root, const std::string& header,
                              const IniLockWait& wait)
    {
      // The lock is held until the function returns, covering both composing and writing.
      const CIniFileLock lock(path, wait);
      if (!lock.MayWrite())
        return IniLockRefused(path, lock);
      std::vector<std::string> leftOut;
      IniSaveResult result = WriteIniText(path, ComposeIniText(root, header, &leftOut));
      return WithLeftOut(std::move(result), std::move(leftOut));
    }
  }
}

std::string IniTitleLine()
{
  return ";; Kestrel Configuration File";
}

std::string ComposeIniPreamble(const std::string& headerLines)
{
  // MakeIniHeader("x"), for example, gives ";;", ";; Kestrel Configuration File", ";; x", ";;",
  // two empty lines, then the overview block. This is the shape UpdateHeader recognizes and
  // rewrites.
  return ";;\n" + IniTitleLine() + "\n" + headerLines + ";;\n\n\n" + kOverviewBlock;
}

std::string MakeIniHeader(const std::string& reason)
{
  return ComposeIniPreamble(";; " + reason + "\n");
}

std::string ComposeIniHeader(const std::string& reason)
{
  return ComposeIniPreamble(ComposeIniHeaderLines(reason));
}

// Gives the lines that go between the title line and the closing ";;": the reason, then "Written
// at:" followed by the local time.
std::string ComposeIniHeaderLines(const std::string& reason)
{
  char stamp[64];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  const char* when = "unknown time";
  // If time, localtime_r or strftime fails, the line reads "unknown time" instead. localtime_r
  // writes into local, not into shared storage.
  if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local) &&
      std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local) > 0)
    when = stamp;
  return ";; " + reason + "\n;; Written at: " + when + "\n";
}
