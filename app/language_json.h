// Reading "language.json" with cJSON under the rules the installer has always
// read it by (those of jsoncpp's default reader): comments, trailing commas,
// a UTF-8 byte-order mark and anything after the root value are accepted;
// values nested deeper than 1000 levels, numbers out of the double range and
// stray control characters make the file unreadable. Never throws; any
// thread.
#pragma once

#include <cJSON.h>

#include <memory>
#include <string>
#include <vector>

struct JsonDeleter {
  void operator()(cJSON* item) const noexcept { cJSON_Delete(item); }
};
// Owns a parsed document; empty when the text did not parse.
using JsonDocument = std::unique_ptr<cJSON, JsonDeleter>;

// The document in `bytes`, or an empty owner when it does not parse (out of
// memory included).
JsonDocument ParseLanguageJson(const std::vector<unsigned char>& bytes);

// The text cJSON is given for `bytes`: comments blanked, trailing commas
// dropped, number and surrogate spellings the old reader took rewritten, and
// the text cut after the root value. False where the old reader refused the
// file. Exposed for tests.
bool ToStrictJson(const std::vector<unsigned char>& bytes, std::string& out);

// The last member of `object` named exactly `name` (a later duplicate
// replaces an earlier one), or null.
const cJSON* LastMember(const cJSON* object, const char* name);

// True when `item` is a number with an integral value in the range of a
// signed 32-bit integer, stored in `value`.
bool JsonInt(const cJSON* item, int& value);
