#pragma once
// UTF-8 and wide texts (UTF-32 in wchar_t here) converted without the C library's locale,
// which the program never sets: in the default "C" locale the standard conversions of
// std::filesystem::path throw for every character outside ASCII. Bytes that are no valid
// UTF-8 become U+DC80..U+DCFF and turn back into the same bytes, so any file name survives
// the round trip.

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
