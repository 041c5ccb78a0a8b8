// JSON layout and string escaping. UTF-8 is checked sequence by sequence so that a byte that
// starts no valid character becomes U+FFFD and the document stays valid.
#include "json_stream.h"

#include <cstdio>

#include "output.h"

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  if (n == 2 && c < 0xC2) return 0;  // overlong
  if (n == 3) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return 0;  // overlong, surrogate
  }
  if (n == 4) {
    unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xF0 && d < 0x90) || c > 0xF4 || (c == 0xF4 && d >= 0x90)) return 0;
  }
  return n;
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else if (c < 0x80) {
      out += char(c);
    } else if (size_t n = utf8Length(text, i)) {
      out.append(text, i, n);
      i += n;
      continue;
    } else {
      out += "\\ufffd";
    }
    ++i;
  }
  out += '"';
  return out;
}

void JsonStream::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level &level = levels_.back();
  if (!level.empty) out_.write(",");
  if (level.compact) {
    if (!level.empty) out_.write(" ");
  } else {
    out_.write("\n");
    out_.write(std::string(levels_.size() * 2, ' '));
  }
  level.empty = false;
}

void JsonStream::key(std::string_view name) {
  beforeValue();
  out_.write(JsonQuoted(name));
  out_.write(": ");
  afterKey_ = true;
}

void JsonStream::open(char bracket, bool compact) {
  beforeValue();
  out_.write(std::string_view(&bracket, 1));
  bool inCompact = !levels_.empty() && levels_.back().compact;
  levels_.push_back({compact || inCompact, true});
}

void JsonStream::close(char bracket) {
  Level level = levels_.back();
  levels_.pop_back();
  if (!level.compact && !level.empty) {
    out_.write("\n");
    out_.write(std::string(levels_.size() * 2, ' '));
  }
  out_.write(std::string_view(&bracket, 1));
}

void JsonStream::beginObject(bool compact) { open('{', compact); }
void JsonStream::endObject() { close('}'); }
void JsonStream::beginArray(bool compact) { open('[', compact); }
void JsonStream::endArray() { close(']'); }

void JsonStream::string(std::string_view value) {
  beforeValue();
  out_.write(JsonQuoted(value));
}

void JsonStream::integer(int64_t value) {
  beforeValue();
  out_.write(std::to_string(value));
}

void JsonStream::decimal(double value) {
  beforeValue();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  out_.write(buffer);
}

void JsonStream::boolean(bool value) {
  beforeValue();
  out_.write(value ? "true" : "false");
}

void JsonStream::null() {
  beforeValue();
  out_.write("null");
}

void JsonStream::end() { out_.write("\n"); }
