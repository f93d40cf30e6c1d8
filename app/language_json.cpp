#include "app/language_json.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The old reader failed a value nested deeper than this (the root is level 1).
constexpr size_t kMaxDepth = 1000;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at text[at], or -1.
long Hex4(const std::vector<unsigned char>& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendUtf8(unsigned long codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Copies the string starting at text[i] (its opening quote) to `out`; i ends
// after the closing quote. Surrogate escapes become the bytes the old reader
// made of them: a high one joined with whatever \u follows, a lone low one
// encoded as it stands (which the UTF-8 decoder later refuses). False for an
// unterminated string.
bool CopyString(const std::vector<unsigned char>& text, size_t& i, std::string& out) {
  out += '"';
  ++i;
  while (i < text.size()) {
    const unsigned char c = text[i];
    if (c == '"') {
      out += '"';
      ++i;
      return true;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const long unit = text[i + 1] == 'u' ? Hex4(text, i + 2) : -1;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 12 <= text.size() && text[i + 6] == '\\' &&
        text[i + 7] == 'u' && Hex4(text, i + 8) >= 0) {
      AppendUtf8(0x10000 + ((unit & 0x3FF) << 10) + (Hex4(text, i + 8) & 0x3FF), out);
      i += 12;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      AppendUtf8(static_cast<unsigned long>(unit), out);
      i += 6;
    } else {
      // Any other escape is read alike by both; cJSON judges it.
      out += '\\';
      out += static_cast<char>(text[i + 1]);
      i += 2;
    }
  }
  return false;
}

// Copies the number token at text[i] (jsoncpp's extent: sign, digits,
// fraction, exponent). The old reader took a bare "-" as 0 and a leading "+"
// when digits followed; cJSON takes neither.
void CopyNumber(const std::vector<unsigned char>& text, size_t& i, std::string& out) {
  const size_t start = i;
  const unsigned char sign = text[i];
  if (sign == '-' || sign == '+') ++i;
  bool mantissaDigits = false;
  while (i < text.size() && IsDigit(text[i])) ++i, mantissaDigits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, mantissaDigits = true;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  const char* begin = reinterpret_cast<const char*>(text.data()) + start;
  if (sign == '-' && i == start + 1) {
    out += '0';
  } else if (sign == '+' && mantissaDigits) {
    out += '0';
    out.append(begin + 1, i - start - 1);
  } else {
    out.append(begin, i - start);
  }
}

// Blanks the comment at text[i] ("/*...*/" or "//..." to the line's end);
// false for an unterminated block comment or a lone "/".
bool SkipComment(const std::vector<unsigned char>& text, size_t& i, std::string& out) {
  if (i + 1 >= text.size()) return false;
  if (text[i + 1] == '/') {
    while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    out += ' ';
    return true;
  }
  if (text[i + 1] != '*') return false;
  for (size_t j = i + 2; j + 1 < text.size(); ++j) {
    if (text[j] == '*' && text[j + 1] == '/') {
      i = j + 2;
      out += ' ';
      return true;
    }
  }
  return false;
}

// The previous significant token inside the innermost container.
enum class Prev { kOpen, kComma, kColon, kKey, kValue };

bool HasInfiniteNumber(const cJSON* item) {
  for (; item; item = item->next) {
    if (cJSON_IsNumber(item) && !std::isfinite(item->valuedouble)) return true;
    if (HasInfiniteNumber(item->child)) return true;
  }
  return false;
}

}  // namespace

bool ToStrictJson(const std::vector<unsigned char>& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  size_t i = 0;
  if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) i = 3;
  std::string open;  // the kinds of the open containers, innermost last
  Prev prev = Prev::kOpen;
  bool commentSincePrev = false;
  size_t commaAt = 0;  // where the last comma went in `out`
  while (i < text.size()) {
    const unsigned char c = text[i];
    if (IsSpace(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '/') {
      // The old reader took no comment between a key and its colon, nor
      // one between "[" or "," and the "]" that follows.
      if (!open.empty() && prev == Prev::kKey) return false;
      if (!SkipComment(text, i, out)) return false;
      commentSincePrev = true;
      continue;
    }
    if (open.empty() && c != '[' && c != '{') {
      // A scalar root: registers nothing either way; cJSON gives its verdict.
      out.append(reinterpret_cast<const char*>(text.data()) + i, text.size() - i);
      return true;
    }
    // A container at the deepest level may only be empty: anything in it
    // would be a value one level too deep.
    const bool closes = (c == ']' || c == '}');
    if (open.size() == kMaxDepth && !closes) return false;
    if (c < 0x20) return false;  // whitespace to cJSON, an error to the old reader
    if (c == '[' || c == '{') {
      open += static_cast<char>(c);
      out += static_cast<char>(c);
      prev = Prev::kOpen;
      ++i;
    } else if (closes) {
      if (open.empty() || open.back() != (c == ']' ? '[' : '{')) return false;
      if (c == ']' && commentSincePrev && (prev == Prev::kOpen || prev == Prev::kComma)) {
        return false;
      }
      if (prev == Prev::kComma) out[commaAt] = ' ';  // a trailing comma
      open.pop_back();
      out += static_cast<char>(c);
      prev = Prev::kValue;
      ++i;
      if (open.empty()) return true;  // the rest after the root is ignored
    } else if (c == ',') {
      commaAt = out.size();
      out += ',';
      prev = Prev::kComma;
      ++i;
    } else if (c == ':') {
      out += ':';
      prev = Prev::kColon;
      ++i;
    } else if (c == '"') {
      const bool key = open.back() == '{' && (prev == Prev::kOpen || prev == Prev::kComma);
      if (!CopyString(text, i, out)) return false;
      prev = key ? Prev::kKey : Prev::kValue;
    } else if (c == '-' || c == '+' || IsDigit(c)) {
      CopyNumber(text, i, out);
      prev = Prev::kValue;
    } else {
      out += static_cast<char>(c);
      prev = Prev::kValue;
      ++i;
    }
    commentSincePrev = false;
  }
  return false;  // the root never closed
}

JsonDocument ParseLanguageJson(const std::vector<unsigned char>& bytes) {
  try {
    std::string strict;
    if (!ToStrictJson(bytes, strict)) return JsonDocument();
    JsonDocument document(cJSON_ParseWithLengthOpts(strict.data(), strict.size(), nullptr, 0));
    if (document && HasInfiniteNumber(document.get())) document.reset();
    return document;
  } catch (const std::bad_alloc&) {
    return JsonDocument();
  }
}

const cJSON* LastMember(const cJSON* object, const char* name) {
  const cJSON* found = nullptr;
  for (const cJSON* item = object ? object->child : nullptr; item; item = item->next) {
    if (item->string && std::strcmp(item->string, name) == 0) found = item;
  }
  return found;
}

bool JsonInt(const cJSON* item, int& value) {
  if (!cJSON_IsNumber(item)) return false;
  const double number = item->valuedouble;
  if (!(number >= INT_MIN && number <= INT_MAX) || std::floor(number) != number) return false;
  value = static_cast<int>(number);
  return true;
}
