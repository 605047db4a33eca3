#pragma once
// The "meta.json" member of a save-state container.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KestrelHostCore
{
  // A text member that was null in the file stays null (no value) when written back.
  struct SaveMetaDocument
  {
    std::optional<std::string> GameName = std::string();
    std::optional<std::string> RomCrc32 = std::string();
    std::optional<std::string> Title = std::string();
    std::optional<std::string> SavedAt = std::string();
    std::optional<std::string> Version = std::string();
    int64_t RawSize = 0;
  };

  // Six members in a fixed order, two-space indent, CR LF between lines and none
  // after the closing brace.
  std::string WriteSaveMetaDocument(const SaveMetaDocument& document);

  // No value for the JSON literal null; any syntax error or wrongly typed member fails.
  std::optional<SaveMetaDocument> ReadSaveMetaDocument(std::string_view text);
}
