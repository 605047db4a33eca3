/*
 * Converts UTF-8 to wide text and back by hand. Utf8ToWide decodes each valid sequence to one
 * wchar_t and turns each byte it cannot decode into U+DC00 plus that byte. WideToUtf8 maps
 * U+DC80..U+DCFF back to single raw bytes and encodes everything else, replacing other surrogates
 * and values above U+10FFFF with U+FFFD.
 */
#include "Core/WideText.h"

namespace
{
  // The length of the sequence a lead byte starts and the bits it carries; 0 for no lead byte.
  int SequenceLength(unsigned char lead)
  {
    if (lead < 0x80)
      return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF)
      return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
      return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
      return 4;
    return 0;
  }

  void Append(std::string& out, char32_t c)
  {
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0x800)
    {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

std::wstring Utf8ToWide(const std::string& text)
{
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size())
  {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int length = SequenceLength(lead);
    char32_t c = 0;
    bool valid = length > 0 && i + static_cast<size_t>(length) <= text.size();
    if (valid)
    {
      // Masks off the lead's marker bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07 for
      // four. For C3 A9, c starts as 0x03, then (0x03 << 6) | 0x29 = 0xE9.
      c = length == 1 ? lead : lead & (0x7F >> length);
      for (int k = 1; k < length && valid; ++k)
      {
        const unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        valid = (next & 0xC0) == 0x80;
        c = (c << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are no valid UTF-8.
      const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = valid && c >= least[length] && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
    }
    if (!valid)
    {
      // Only a lead of 0x80 or more can fail, so this gives U+DC80..U+DCFF; a lone 0xFF becomes
      // U+DCFF. One byte is consumed, and the next is tried as a new lead.
      out += static_cast<wchar_t>(0xDC00 | lead);
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += static_cast<size_t>(length);
  }
  return out;
}

std::string WideToUtf8(const std::wstring& text)
{
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text)
  {
    const char32_t c = static_cast<char32_t>(w);
    if (c >= 0xDC80 && c <= 0xDCFF)
      out += static_cast<char>(c & 0xFF);
    else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
      Append(out, 0xFFFD);
    else
      Append(out, c);
  }
  return out;
}
