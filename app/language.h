// The interface language: the table of the 14 language codes, the user's
// interface language, and the texts of "language.json" in the skin package,
// registered with the toolkit's language-string table. Window thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

constexpr int kLanguageCount = 14;
constexpr size_t kMaxLanguageFileBytes = 4194304;

// "en-US" for 0 ... "it-IT" for 13; empty for an index outside the table.
std::wstring LanguageCodeFor(int index);
// The table index of `code` (exact match), or -1.
int LanguageIndexForCode(const std::wstring& code);

// Table index for a Windows language identifier; 0 for every identifier the
// installer has no language for (Simplified Chinese included).
int IndexFromLanguageId(LANGID id);
// IndexFromLanguageId(GetUserDefaultUILanguage()).
int IndexFromUiLanguage();

// Resolves the language (`code` when it is in the table, else `index`, else
// 0) and registers its texts from `json`: one entry per text id, one string
// member per language code. Returns the resolved index; malformed JSON
// registers nothing. Entries whose "id" is not an integer, or whose member
// for the language is neither a string nor absent, are skipped.
int RegisterLanguageTexts(const std::vector<unsigned char>& json, int index,
                          const std::wstring& code);
// The same with "language.json" of the skin package; 0 and nothing
// registered when the file is missing, empty or larger than 4 MiB.
int LoadLanguageTexts(int index, const std::wstring& code);

// The "Language" of <dir>\config.ini ("en-US" when the key is missing), or
// empty when the file does not exist.
std::wstring ReadInstalledLanguageCode(const std::wstring& dir);
// LoadLanguageTexts(0, ReadInstalledLanguageCode(dir)).
int ReadInstalledLanguage(const std::wstring& dir);
