/*
 * Builds the file address of the README beside the executable, draws the button that links to it,
 * and opens addresses with the system handler. GuiOpenLink starts an opening and keeps it in
 * s_opening with its address. GuiLinkFailed, polled afterwards, reports the outcome once and then
 * drops it. Only one opening is held: a later GuiOpenLink that starts replaces the pending one,
 * and that one's result is never reported.
 */
#include "GUI/GuiLinkButton.h"

#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"
#include "OSD/UrlOpening.h"

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{
  constexpr const char* kLinkLabel = "说明文档";

  // The opening whose handler has not given its verdict yet, and its address.
  std::unique_ptr<CUrlOpening> s_opening;
  std::string s_openingUrl;

  // Characters copied unchanged; '/' is among them so the path's separators stay as they are.
  bool Unreserved(unsigned char c)
  {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
  }
}

std::string FileUrlOfPath(const std::string& path)
{
  std::string url = "file://";
  for (const char ch : path)
  {
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c))
      url += ch;
    else
    {
      // Each byte becomes "%XX": a space gives "%20", and each byte of a multi-byte UTF-8
      // character is escaped on its own.
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

std::string GuiReadmeUrl()
{
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(ExecutableDirectory(), error);
  if (error)
    folder = ExecutableDirectory();
  return FileUrlOfPath((folder / kReadmeFileName).lexically_normal().string());
}

float GuiLinkButtonWidth(float s)
{
  // The translated label's width plus 40 x s of padding, so the label fits the button.
  return 40.0f * s + ImGui::CalcTextSize(TranslateUi(kLinkLabel)).x;
}

bool GuiLinkButton(float width, float height)
{
  const bool clicked = AnimatedButton(kLinkLabel, ImVec2(width, height));
  if (ImGui::IsItemHovered())
    GuiTooltip(TranslateUi("在默认程序中打开程序旁的说明文档（README.md）"));
  return clicked;
}

std::string PathOfFileUrl(const std::string& url)
{
  const std::string prefix = "file://";
  if (url.compare(0, prefix.size(), prefix) != 0)
    return url;
  const std::string encoded = url.substr(prefix.size());
  std::string path;
  for (size_t i = 0; i < encoded.size(); ++i)
  {
    unsigned value = 0;
    // A "%" with no hex digit after it, or in the last two characters, is kept as it stands.
    if (encoded[i] == '%' && i + 2 < encoded.size() && std::sscanf(encoded.c_str() + i + 1, "%2x", &value) == 1)
    {
      path += static_cast<char>(value);
      i += 2;
    }
    else
      path += encoded[i];
  }
  return path;
}

bool GuiOpenLink(const std::string& url, std::string& error)
{
  error.clear();
  if (url.rfind("file://", 0) == 0)
  {
    // A missing file would only make the handler complain in a window of its own.
    const std::string path = PathOfFileUrl(url);
    std::error_code missing;
    // The error-code form returns false on failure, so an unreadable path counts as missing too.
    if (!std::filesystem::is_regular_file(path, missing))
      error = "there is no file '" + path + "'";
  }
  if (error.empty())
  {
    // Only a handler that could not be started fails here; one that ends at once in failure
    // is reported by GuiLinkFailed like one that takes its time.
    auto opening = std::make_unique<CUrlOpening>(url);
    if (opening->Started())
    {
      s_opening = std::move(opening);
      s_openingUrl = url;
      return true;
    }
    error = opening->Error();
  }
  LogError("GUI: could not open '%s': %s.", url.c_str(), error.c_str());
  return false;
}

bool GuiLinkFailed(std::string& url, std::string& error)
{
  if (!s_opening)
    return false;
  const UrlOpenState state = s_opening->Poll();
  // Still opening: nothing to report, and the opening stays for the next call.
  if (state == UrlOpenState::Opening)
    return false;
  const bool failed = state == UrlOpenState::Failed;
  if (failed)
  {
    url = s_openingUrl;
    error = s_opening->Error();
    LogError("GUI: could not open '%s': %s.", url.c_str(), error.c_str());
  }
  else
    LogInfo("GUI: opened '%s'.", s_openingUrl.c_str());
  // Dropped after either outcome, so later calls return false until GuiOpenLink starts another.
  s_opening.reset();
  return failed;
}
