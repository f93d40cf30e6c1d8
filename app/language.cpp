/*
 * Maps language codes and Windows language identifiers to positions in one fixed table, and hands
 * the texts of the chosen language to the toolkit. Loading runs one way: the archive entry is read
 * and size-checked, the language is settled, the JSON is parsed, and its usable entries are
 * registered by id. The settled index is returned even when parsing fails, so a returned index
 * does not prove that texts were registered.
 */
#include "app/language.h"

#include <shlwapi.h>

#include <map>
#include <new>
#include <string>

#include "app/language_json.h"
#include "duilib/ui_manager.h"
#include "utils/log.h"
#include "utils/text.h"

namespace {

// The position is the language index. IndexFromLanguageId returns literal positions, so reordering
// this table means changing those returns too.
const wchar_t* const kCodes[kLanguageCount] = {
    L"en-US", L"zh-CN", L"zh-TW", L"id-ID", L"tr-TR", L"de-DE", L"fr-FR",
    L"es-ES", L"pt-PT", L"ja-JP", L"ko-KR", L"pl-PL", L"nl-NL", L"it-IT"};

void RegisterEntry(const cJSON* entry, const char* code) {
  if (!cJSON_IsObject(entry)) return;
  const cJSON* id = LastMember(entry, "id");
  const cJSON* text = LastMember(entry, code);
  // An absent or null id stays 0 and an absent or null text becomes an empty string, so such an
  // entry is still registered.
  int idValue = 0;
  if (id && !cJSON_IsNull(id) && !JsonInt(id, idValue)) return;
  if (text && !cJSON_IsNull(text) && !cJSON_IsString(text)) return;
  const std::wstring wide = cJSON_IsString(text) ? Utils::Utf8ToWide(text->valuestring) : L"";
  DuiLib::CPaintManagerUI::AddMultiLanguageString(idValue, wide.c_str());
}

// The entries in the order the texts have always been registered in: an
// array's in its order; an object's by member name in byte order, one per
// name, the last of duplicates.
void RegisterEntries(const cJSON* root, const char* code) {
  if (cJSON_IsArray(root)) {
    for (const cJSON* entry = root->child; entry; entry = entry->next) RegisterEntry(entry, code);
  } else if (cJSON_IsObject(root)) {
    std::map<std::string, const cJSON*> byName;
    for (const cJSON* entry = root->child; entry; entry = entry->next) {
      byName[entry->string] = entry;
    }
    for (const auto& named : byName) RegisterEntry(named.second, code);
  }
}

}  // namespace

std::wstring LanguageCodeFor(int index) {
  if (index < 0 || index >= kLanguageCount) return std::wstring();
  return kCodes[index];
}

int LanguageIndexForCode(const std::wstring& code) {
  for (int i = 0; i < kLanguageCount; ++i) {
    if (code == kCodes[i]) return i;
  }
  return -1;
}

int IndexFromLanguageId(LANGID id) {
  switch (id) {
    case 0x0409: return 0;
    case 0x0404: return 2;
    case 0x0421: return 3;
    case 0x041F: return 4;
    case 0x0407: return 5;
    case 0x040C: return 6;
    case 0x0416: return 8;
    case 0x0411: return 9;
    case 0x0412: return 10;
    case 0x0415: return 11;
    case 0x0413:
    case 0x0813: return 12;
    case 0x0410: return 13;
    default: break;
  }
  // Spanish: primary language 0x0A with sublanguages 1 to 20.
  const int sub = id >> 10;
  // The low ten bits hold the primary language, the bits above them the sublanguage: 0x080A splits
  // into 0x0A and 2 and gives 7, while 0x0804 has primary language 0x04 and ends at 0.
  if ((id & 0x3FF) == 0x0A && sub >= 1 && sub <= 20) return 7;
  return 0;
}

int IndexFromUiLanguage() { return IndexFromLanguageId(::GetUserDefaultUILanguage()); }

int RegisterLanguageTexts(const std::vector<unsigned char>& json, int index,
                          const std::wstring& code) {
  int result = index >= 0 && index < kLanguageCount ? index : 0;
  if (!code.empty()) {
    const int found = LanguageIndexForCode(code);
    result = found >= 0 ? found : index;
  }
  const JsonDocument root = ParseLanguageJson(json);
  if (!root) {
    LOG_LINE(L"language.json does not parse\r\n");
    return result;
  }
  try {
    // The temporary narrow string lives until this whole statement ends, so the pointer stays
    // valid for every entry registered.
    RegisterEntries(root.get(), Utils::ToNarrow(LanguageCodeFor(result), 0).c_str());
  } catch (const std::bad_alloc&) {
    LOG_LINE(L"language.json: out of memory while registering\r\n");
    // Entries registered before memory ran out stay registered; nothing here takes them back.
    return result;
  }
  LOG_LINE(L"language %d registered\r\n", result);
  return result;
}

int LoadLanguageTexts(int index, const std::wstring& code) {
  std::vector<unsigned char> bytes;
  if (!DuiLib::CPaintManagerUI::ReadArchiveEntry(L"language.json", bytes) || bytes.empty() ||
      bytes.size() > kMaxLanguageFileBytes) {
    return 0;
  }
  return RegisterLanguageTexts(bytes, index, code);
}

std::wstring ReadInstalledLanguageCode(const std::wstring& dir) {
  const std::wstring configIni = dir + L"\\config.ini";
  // Tells a missing file from a missing key: the profile call below would answer en-US for both.
  if (!::PathFileExistsW(configIni.c_str())) return std::wstring();
  wchar_t code[MAX_PATH] = {};
  ::GetPrivateProfileStringW(L"Install", L"Language", L"en-US", code, MAX_PATH,
                             configIni.c_str());
  return code;
}

int ReadInstalledLanguage(const std::wstring& dir) {
  // Index 0 decides when there is no config file or its code is not in the table, so the choice is
  // then en-US.
  return LoadLanguageTexts(0, ReadInstalledLanguageCode(dir));
}
