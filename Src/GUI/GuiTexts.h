#pragma once
// The interface language and the lookups between the interface's Chinese texts and their
// English forms (and the other way for game titles, version words and input names).

#include <cstdint>
#include <string>

int GetUiLanguage();
void SetUiLanguage(int language);
// "English", or the Chinese word for Chinese for 1.
const char* UiLanguageName(int language);

// The English form of an interface text unless the language is Chinese; the text itself
// when it is no key. Null stays null.
const char* TranslateUi(const char* text);
// The Chinese forms of English titles, input names and version words when the language
// is Chinese; the input itself otherwise or when the table has no entry.
const char* TranslateGameTitle(const char* title);
const char* TranslateInputName(const char* name);
std::string TranslateVersionText(std::string text);
const char** TranslateLabels(const char* const* labels, int count, const char** output);

// FNV-1a 64 over the bytes.
uint64_t Fnv1a64(const char* bytes, size_t size);
