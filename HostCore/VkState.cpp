/*
 * Reads and writes save-state containers through CZipReader, CZipWriter and ZstdCodec, and moves
 * metadata between the fixed-size HostSaveMeta record and SaveMetaDocument. Save fills in blank
 * time and title fields, compresses the state into core.zst and commits through CReplacingFile.
 * TryLoadCore accepts both containers and older raw files. When the destination is too small, it
 * reports the needed size only after checking that size against the zstd frame. Rename copies the
 * other entries still compressed and writes a new meta.json. List and EnumerateContainers scan a
 * folder for candidate files.
 */
#include "VkState.h"

#include "FileIo.h"
#include "FixedText.h"
#include "HostError.h"
#include "Temporaries.h"
#include "Temporaries/TemporaryNames.h"
#include "ZipArchive.h"
#include "ZstdCodec.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace KestrelHostCore::VkState
{
  namespace
  {
    const char kMetaEntry[] = "meta.json";
    const char kCoreEntry[] = "core.zst";
    const char kThumbEntry[] = "thumb.png";

    // Locates one text field of HostSaveMeta by byte offset and capacity, so SetString and
    // ReadString can reach it by key.
    struct TextField
    {
      const char* Key;
      size_t Offset;
      size_t Size;
    };

    // SetString and ReadString act only on these five keys. Any other key is ignored when set and
    // read as empty text.
    constexpr TextField kTextFields[] = {
      {"game", offsetof(HostSaveMeta, game), sizeof(HostSaveMeta::game)},
      {"crc", offsetof(HostSaveMeta, crc), sizeof(HostSaveMeta::crc)},
      {"title", offsetof(HostSaveMeta, title), sizeof(HostSaveMeta::title)},
      {"saved", offsetof(HostSaveMeta, saved), sizeof(HostSaveMeta::saved)},
      {"version", offsetof(HostSaveMeta, version), sizeof(HostSaveMeta::version)},
    };

    const TextField* FindField(const std::string& key)
    {
      for (const TextField& field : kTextFields)
        if (key == field.Key)
          return &field;
      return nullptr;
    }

    // No value, or text made only of whitespace, counts as blank. For example, "  " is blank and "
    // a" is not.
    bool IsBlank(const std::optional<std::string>& text)
    {
      if (!text)
        return true;
      return std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c) != 0; });
    }

    // tm_year counts from 1900 and tm_mon from 0, which is why 1900 and 1 are added.
    std::string UtcNow()
    {
      const std::time_t now = std::time(nullptr);
      std::tm utc {};
      ::gmtime_r(&now, &utc);
      char text[64];
      std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                    utc.tm_sec);
      return text;
    }

    std::string LowerCase(std::string text)
    {
      for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text;
    }

    bool EndsWith(const std::string& text, const std::string& tail)
    {
      return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    [[noreturn]] void FailTooLarge() { FailInvalid("The save state is too large for one zstd frame."); }

    // The returned source reads whichever entry the archive has open. The archive must outlive the
    // source and have core.zst open before the source is used.
    ZstdCodec::Source EntrySource(CZipReader& archive)
    {
      return [&archive](uint8_t* buffer, size_t count) { return archive.Read(buffer, count); };
    }

    // The game name first defaults to the file name without its extension. A container with no
    // meta.json, or one holding null, still gets a name that way. A parsed document overwrites all
    // five texts, with null members becoming empty, and a negative rawSize becomes 0.
    void ReadMetaInto(CZipReader& archive, HostSaveMeta& meta, const std::string& path)
    {
      meta.StructSize = kSaveMetaStructSize;
      SetString(meta, "game", ReadGameNameFromPath(path));
      if (!archive.Has(kMetaEntry))
        return;
      const std::vector<uint8_t> bytes = archive.ReadAll(kMetaEntry, kMaxDecodedSize, "The meta.json entry is too large.");
      const std::optional<SaveMetaDocument> document =
        ReadSaveMetaDocument(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      if (!document)
        return;
      SetString(meta, "game", document->GameName.value_or(""));
      SetString(meta, "crc", document->RomCrc32.value_or(""));
      SetString(meta, "title", document->Title.value_or(""));
      SetString(meta, "saved", document->SavedAt.value_or(""));
      SetString(meta, "version", document->Version.value_or(""));
      meta.RawSize = document->RawSize > 0 ? document->RawSize : 0;
    }

    // The compressed entry, read in pieces: memory follows the bytes really stored.
    std::vector<uint8_t> RentEntry(CZipReader& archive)
    {
      const ZipEntryInfo info = archive.Open(kCoreEntry);
      // The directory's uncompressed size is capped before it drives the loop. Read yields decoded
      // bytes, so this size is the count the loop waits for.
      if (info.UncompressedSize > kMaxBlockSize)
        FailInvalid("The core.zst entry is too large.");
      std::vector<uint8_t> bytes;
      // Reserving no more than the file's length stops a forged directory size from reserving
      // memory the file cannot back.
      bytes.reserve(static_cast<size_t>(std::min<uint64_t>(info.UncompressedSize, archive.FileLength())));
      uint8_t chunk[64 * 1024];
      while (bytes.size() < info.UncompressedSize)
      {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof(chunk), info.UncompressedSize - bytes.size()));
        const size_t got = archive.Read(chunk, want);
        // A zero read before the declared size ends the loop, and the shortfall is reported below.
        if (got == 0)
          break;
        bytes.insert(bytes.end(), chunk, chunk + got);
      }
      if (bytes.size() < info.UncompressedSize)
        FailInvalid("The core.zst entry ended prematurely.");
      archive.CloseEntry();
      return bytes;
    }

    [[noreturn]] void FailOverLimit(uint64_t declared)
    {
      FailInvalid("The save state claims " + std::to_string(declared) + " bytes, more than the " + std::to_string(kMaxDecodedSize) +
                  " bytes a save state may hold.");
    }

    // Entries go in this order: meta.json (deflated), core.zst (stored), then thumb.png (stored)
    // only when there is a thumbnail. Commit comes after Finish, so a throw from any earlier step
    // never replaces the target.
    void WriteContainer(const std::string& path, const SaveMetaDocument& document, std::span<const uint8_t> state,
                        std::span<const uint8_t> thumbnail)
    {
      CReplacingFile output(path);
      CZipWriter zip(output.File());
      const std::string metaText = WriteSaveMetaDocument(document);
      zip.BeginEntry(kMetaEntry, true);
      zip.Write(metaText.data(), metaText.size());
      zip.EndEntry();
      zip.BeginEntry(kCoreEntry, false);
      ZstdCodec::Compress(state, [&zip](const uint8_t* data, size_t count) { zip.Write(data, count); });
      zip.EndEntry();
      if (!thumbnail.empty())
      {
        zip.BeginEntry(kThumbEntry, false);
        zip.Write(thumbnail.data(), thumbnail.size());
        zip.EndEntry();
      }
      zip.Finish();
      output.Commit();
    }
  }

  // An unknown key is ignored without error. FixedText::Write receives the field's full capacity.
  void SetString(HostSaveMeta& meta, const std::string& key, const std::string& text)
  {
    if (const TextField* field = FindField(key))
      FixedText::Write(reinterpret_cast<char*>(&meta) + field->Offset, static_cast<int64_t>(field->Size), text);
  }

  std::string ReadString(const HostSaveMeta& meta, const std::string& key)
  {
    if (const TextField* field = FindField(key))
      return FixedText::Read(reinterpret_cast<const char*>(&meta) + field->Offset, static_cast<int64_t>(field->Size));
    return std::string();
  }

  // Every text becomes a value and never null, because HostSaveMeta cannot hold null. A negative
  // RawSize is stored as 0.
  SaveMetaDocument ToDocument(const HostSaveMeta& meta)
  {
    SaveMetaDocument document;
    document.GameName = ReadString(meta, "game");
    document.RomCrc32 = ReadString(meta, "crc");
    document.Title = ReadString(meta, "title");
    document.SavedAt = ReadString(meta, "saved");
    document.Version = ReadString(meta, "version");
    document.RawSize = meta.RawSize > 0 ? meta.RawSize : 0;
    return document;
  }

  // Only the last extension is dropped: "Game.v1.zst" gives "Game.v1". A name such as ".zst",
  // which is empty once cut, gives "unknown".
  std::string ReadGameNameFromPath(const std::string& path)
  {
    std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
      name.resize(dot);
    return name.empty() ? std::string("unknown") : name;
  }

  void Save(const std::string& path, HostSaveMeta& meta, std::span<const uint8_t> state, std::span<const uint8_t> thumbnail)
  {
    // Sizes are checked before any folder is created or any file is touched.
    if (state.size() > kMaxBlockSize || thumbnail.size() > kMaxBlockSize)
      Fail("The state or thumbnail is too large.");
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty())
    {
      std::error_code error;
      fs::create_directories(parent, error);
      if (error)
        Fail("Cannot create the folder '" + parent.string() + "': " + error.message() + ".");
    }

    SaveMetaDocument document = ToDocument(meta);
    // RawSize always follows the state being written, whatever meta held before.
    document.RawSize = static_cast<int64_t>(state.size());
    // Blank fields are filled in. For example, game "Kart" with a blank title gets the title "Kart
    // " followed by the SavedAt text.
    if (IsBlank(document.SavedAt))
      document.SavedAt = UtcNow();
    if (IsBlank(document.Title))
      document.Title = document.GameName.value_or("") + " " + *document.SavedAt;

    WriteContainer(path, document, state, thumbnail);

    // meta gets its sizes only after the container is committed and measured. A save that throws
    // earlier leaves meta unchanged.
    std::error_code error;
    const uintmax_t length = fs::file_size(path, error);
    if (error)
      Fail("Cannot measure '" + path + "': " + error.message() + ".");
    meta.FileSize = static_cast<int64_t>(length);
    meta.RawSize = static_cast<int64_t>(state.size());
    meta.ThumbSize = static_cast<int64_t>(thumbnail.size());
  }

  // A file shorter than four bytes, or whose first four bytes differ from the four compared
  // values, is not treated as a zip.
  bool IsZip(const std::string& path)
  {
    CFile file = CFile::OpenRead(path);
    uint8_t head[4] = {};
    return file.ReadSome(head, sizeof(head)) == sizeof(head) && head[0] == 0x50 && head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04;
  }

  // There are three paths. A raw older-format file is copied as it is. A container whose meta.json
  // gives a size decodes to that size. A container without a size takes the size from the zstd
  // frame.
  bool TryLoadCore(const std::string& path, HostSaveMeta& meta, std::span<uint8_t> destination, uint64_t& written)
  {
    if (!IsZip(path))
    {
      // A raw state of the older format: its bytes are the state.
      CFile file = CFile::OpenRead(path);
      const uint64_t length = file.Length();
      if (length > kMaxBlockSize)
        FailTooLarge();
      // written and RawSize are set before the fit check, so a caller with too small a destination
      // still learns the size.
      written = length;
      meta.RawSize = static_cast<int64_t>(length);
      if (destination.size() < length)
        return false;
      file.ReadExactly(destination.data(), static_cast<size_t>(length));
      return true;
    }

    CZipReader archive(path);
    ReadMetaInto(archive, meta, path);
    if (!archive.Has(kCoreEntry))
      FailInvalid("The .zst archive has no core.zst entry.");
    const uint64_t raw = static_cast<uint64_t>(meta.RawSize);
    if (raw > kMaxBlockSize)
      FailTooLarge();

    // A positive RawSize came from meta.json. A zero RawSize means the metadata gave no size.
    if (raw >= 1)
    {
      if (destination.size() < raw)
      {
        // The caller allocates what is reported here, so the claim is checked against
        // what the frame really holds before it is passed on.
        if (raw > kMaxDecodedSize)
          FailOverLimit(raw);
        archive.Open(kCoreEntry);
        // Measurement is bounded by raw. A frame holding less or more than raw fails, so the size
        // reported is the one decoding would really yield.
        const uint64_t content = ZstdCodec::MeasureContent(EntrySource(archive), raw);
        if (content < raw)
          FailInvalid("The zstd frame holds " + std::to_string(content) + " bytes but its metadata says " + std::to_string(raw) + ".");
        if (content > raw)
          FailInvalid("The zstd frame holds more than the " + std::to_string(raw) + " bytes its metadata says.");
        archive.CloseEntry();
        written = raw;
        return false;
      }
      archive.Open(kCoreEntry);
      // Decoding is limited to the first raw bytes of the destination. RawSize and written take
      // the count actually produced.
      const size_t count = ZstdCodec::Decompress(EntrySource(archive), destination.first(static_cast<size_t>(raw)));
      archive.CloseEntry();
      meta.RawSize = static_cast<int64_t>(count);
      written = count;
      return true;
    }

    // No size in the metadata: the frame has to tell.
    const std::vector<uint8_t> compressed = RentEntry(archive);
    // This is the size the frame reports, checked against the block limit before it is compared
    // with the destination.
    const uint64_t size = ZstdCodec::GetDecompressedSize(compressed);
    if (size > kMaxBlockSize)
      FailTooLarge();
    if (destination.size() < size)
    {
      size_t position = 0;
      // The frame is decoded only far enough to count its bytes, up to kMaxDecodedSize. If the
      // frame also records a size, that size must equal the count.
      const uint64_t content = ZstdCodec::MeasureContent(ZstdCodec::SpanSource(compressed, position), kMaxDecodedSize);
      if (content > kMaxDecodedSize)
        FailOverLimit(size);
      uint64_t recorded = 0;
      if (ZstdCodec::RecordedContentSize(compressed, recorded) && recorded != content)
        FailInvalid("The zstd frame declares " + std::to_string(recorded) + " bytes but holds " + std::to_string(content) + ".");
      // written is the frame's reported size when that size is within the limit, and the measured
      // count otherwise.
      written = size <= kMaxDecodedSize ? size : content;
      return false;
    }
    // This is reached only when the reported size fits the destination, so decoding is limited to
    // that many bytes.
    const size_t count = ZstdCodec::Decompress(std::span<const uint8_t>(compressed), destination.first(static_cast<size_t>(size)));
    meta.RawSize = static_cast<int64_t>(count);
    written = count;
    return true;
  }

  void Rename(const std::string& path, const std::string& newTitle)
  {
    CZipReader source(path);
    if (!source.Has(kMetaEntry))
      FailInvalid("The .zst archive has no meta.json entry.");
    const std::vector<uint8_t> bytes = source.ReadAll(kMetaEntry, kMaxDecodedSize, "The meta.json entry is too large.");
    // A meta.json holding null is replaced by a default document, and only its title is set.
    SaveMetaDocument document =
      ReadSaveMetaDocument(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).value_or(SaveMetaDocument());
    document.Title = newTitle;

    // The retitled container is written whole beside the old one and moved over it,
    // so a failure half-way leaves the old container as it was.
    CReplacingFile output(path);
    {
      CZipWriter zip(output.File());
      std::vector<uint8_t> chunk(64 * 1024);
      // Every entry except meta.json is copied in its stored form without recompressing. OpenRaw
      // yields the compressed bytes, and BeginRawEntry and EndRawEntry carry over the source's
      // method, CRC and uncompressed size.
      for (const ZipEntryInfo& entry : source.Entries())
      {
        if (entry.Name == kMetaEntry)
          continue;
        const ZipEntryInfo info = source.OpenRaw(entry.Name);
        zip.BeginRawEntry(info);
        uint64_t copied = 0;
        for (;;)
        {
          const size_t got = source.Read(chunk.data(), chunk.size());
          if (got == 0)
            break;
          zip.Write(chunk.data(), got);
          copied += got;
        }
        // A raw copy must carry exactly the compressed size the directory gives, otherwise the
        // entry is cut short.
        if (copied != info.CompressedSize)
          FailInvalid("The entry '" + info.Name + "' of '" + path + "' is truncated.");
        zip.EndRawEntry(info);
        source.CloseEntry();
      }
      const std::string metaText = WriteSaveMetaDocument(document);
      zip.BeginEntry(kMetaEntry, true);
      zip.Write(metaText.data(), metaText.size());
      zip.EndEntry();
      // Finish closes the archive inside the inner scope, so the file is complete before Commit
      // replaces the old one.
      zip.Finish();
    }
    output.Commit();
  }

  // The whole older-format file becomes the state of a new container, with no thumbnail. The
  // legacy file is closed before the save and is not removed.
  void ConvertLegacy(const std::string& legacyPath, const std::string& containerPath, HostSaveMeta& meta)
  {
    CFile file = CFile::OpenRead(legacyPath);
    const uint64_t length = file.Length();
    if (length > kMaxBlockSize)
      FailTooLarge();
    std::vector<uint8_t> state(static_cast<size_t>(length));
    file.ReadExactly(state.data(), state.size());
    file.Close();
    Save(containerPath, meta, state, {});
  }

  std::vector<std::string> EnumerateContainers(const std::string& folder)
  {
    std::vector<std::string> paths;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
      Fail("Cannot list the folder '" + folder + "': " + error.message() + ".");
    for (; it != fs::directory_iterator(); it.increment(error))
    {
      std::error_code typeError;
      // An entry whose type cannot be read is not skipped as a folder, and it goes on to the name
      // checks.
      if (it->is_directory(typeError))
        continue;
      // The name is lowercased only for matching. The path that is kept uses the original
      // spelling.
      const std::string name = LowerCase(it->path().filename().string());
      // A name matching both patterns is still one file. A writer's temporary file is a
      // save still being written (or one that died half-way), never a container; an
      // older "<name>.zst.tmp" is listed when it is a complete container.
      if (Temporaries::ParseTemporaryFileName(name))
        continue;
      // ".zst" matches anywhere in the name, but ".vkstate" matches only at the end. So
      // "a.zst.bak" is listed and "a.vkstate.bak" is not.
      if (name.find(".zst") != std::string::npos || EndsWith(name, ".vkstate"))
        paths.push_back((fs::path(folder) / it->path().filename()).string());
    }
    if (error)
      Fail("Cannot list the folder '" + folder + "': " + error.message() + ".");
    // Paths are sorted in plain byte order of the whole path, so List's later sort starts from a
    // fixed order.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  std::vector<SaveListEntry> List(const std::string& folder)
  {
    std::vector<SaveListEntry> entries;
    std::error_code error;
    // A folder that does not exist, or whose existence cannot be checked, gives an empty list
    // instead of a failure.
    if (!fs::exists(folder, error))
      return entries;
    for (const std::string& path : EnumerateContainers(folder))
    {
      try
      {
        SaveListEntry entry {};
        // Meta is zeroed, so any field that meta.json does not set reads as empty text or zero.
        std::memset(&entry.Meta, 0, sizeof(entry.Meta));
        CZipReader archive(path);
        ReadMetaInto(archive, entry.Meta, path);
        // ReadAll returns an empty vector when there is no thumb.png.
        entry.Thumbnail = archive.ReadAll(kThumbEntry, kMaxBlockSize, "The thumb.png entry is too large.");
        entry.Meta.FileSize = static_cast<int64_t>(archive.FileLength());
        entry.Meta.ThumbSize = static_cast<int64_t>(entry.Thumbnail.size());
        entry.Meta.StructSize = kSaveMetaStructSize;
        entry.Path = path;
        entries.push_back(std::move(entry));
      }
      catch (const std::exception&)
      {
        // One unreadable file never hides the others.
      }
    }
    // Entries are ordered newest first by comparing the SavedAt text as bytes. The stable sort
    // keeps path order among equal texts. The order follows time only for texts written in one
    // fixed-width form, such as UtcNow's.
    std::stable_sort(entries.begin(), entries.end(), [](const SaveListEntry& a, const SaveListEntry& b)
                     { return ReadString(a.Meta, "saved") > ReadString(b.Meta, "saved"); });
    return entries;
  }
}
