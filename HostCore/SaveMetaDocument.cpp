/*
 * Converts a SaveMetaDocument to the six-member meta.json text and back, using nlohmann::json to
 * escape and parse. The writer builds the text by hand, which keeps member order, indent and line
 * breaks fixed. The reader parses the whole text first and then takes each member in turn. An
 * absent text member becomes empty text, and a null one becomes no value, so a null survives a
 * read and a write.
 */
#include "SaveMetaDocument.h"

#include "HostError.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace KestrelHostCore
{
  namespace
  {
    std::string JsonText(const std::optional<std::string>& text)
    {
      // No value is written as the JSON literal null, which ReadSaveMetaDocument turns back into
      // no value.
      if (!text)
        return "null";
      // Bytes that are not UTF-8 must not make the whole save fail.
      return nlohmann::json(*text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }

  std::string WriteSaveMetaDocument(const SaveMetaDocument& document)
  {
    std::string text = "{\r\n";
    text += "  \"gameName\": " + JsonText(document.GameName) + ",\r\n";
    text += "  \"romCrc32\": " + JsonText(document.RomCrc32) + ",\r\n";
    text += "  \"title\": " + JsonText(document.Title) + ",\r\n";
    text += "  \"savedAt\": " + JsonText(document.SavedAt) + ",\r\n";
    text += "  \"version\": " + JsonText(document.Version) + ",\r\n";
    text += "  \"rawSize\": " + std::to_string(document.RawSize) + "\r\n";
    text += "}";
    return text;
  }

  std::optional<SaveMetaDocument> ReadSaveMetaDocument(std::string_view text)
  {
    nlohmann::json value;
    try
    {
      value = nlohmann::json::parse(text.begin(), text.end());
    }
    catch (const nlohmann::json::exception& error)
    {
      FailInvalid(std::string("meta.json is not valid JSON: ") + error.what());
    }
    if (value.is_null())
      return std::nullopt;
    if (!value.is_object())
      FailInvalid("meta.json does not hold a JSON object.");

    SaveMetaDocument document;
    // An absent member gives empty text, which is different from null (no value). Any type other
    // than text or null fails.
    auto readText = [&](const char* key) -> std::optional<std::string>
    {
      const auto member = value.find(key);
      if (member == value.end())
        return std::string();
      if (member->is_null())
        return std::nullopt;
      if (!member->is_string())
        FailInvalid(std::string("meta.json: the member \"") + key + "\" is not a text.");
      return member->get<std::string>();
    };
    document.GameName = readText("gameName");
    document.RomCrc32 = readText("romCrc32");
    document.Title = readText("title");
    document.SavedAt = readText("savedAt");
    document.Version = readText("version");

    // A missing rawSize leaves the default of 0.
    const auto raw = value.find("rawSize");
    if (raw != value.end())
    {
      // An unsigned value is checked against the int64 maximum before the cast. For example,
      // 9223372036854775808 fails here instead of being cast to a negative size.
      if (raw->is_number_unsigned())
      {
        if (raw->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
          FailInvalid("meta.json: the member \"rawSize\" does not fit 64 signed bits.");
        document.RawSize = static_cast<int64_t>(raw->get<uint64_t>());
      }
      else if (raw->is_number_integer())
        document.RawSize = raw->get<int64_t>();
      else
        FailInvalid("meta.json: the member \"rawSize\" is not an integer.");
    }
    return document;
  }
}
