// JSON layout and string escaping. UTF-8 is checked sequence by sequence so that a byte that
// starts no valid character becomes U+FFFD and the document stays valid.
#include "json_stream.h"

#include <charconv>
#include <cstdio>

#include "output.h"

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  // The lead byte fixes the length: below 0x80 it is 1, 110xxxxx gives 2, 1110xxxx gives 3,
  // 11110xxx gives 4. Anything else, including a continuation byte, gives 0.
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text counts as invalid.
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
    // This rejects four-byte forms that are overlong or lie above U+10FFFF, for example F4 90 80
    // 80.
    if ((c == 0xF0 && d < 0x90) || c > 0xF4 || (c == 0xF4 && d >= 0x90)) return 0;
  }
  return n;
}

}  // namespace

void AppendJsonQuoted(std::string &out, std::string_view text) {
  out += '"';
  // Runs of bytes that need no escaping are not copied one by one. They are appended in one piece
  // from copied up to the first byte that needs work, and the rest is appended after the loop.
  size_t copied = 0;  // text before this index is in out
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x7F) {
      ++i;
      continue;
    }
    size_t n = c >= 0x80 ? utf8Length(text, i) : 0;
    if (n) {
      i += n;
      continue;
    }
    out.append(text.data() + copied, i - copied);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c >= 0x80) {
          out += "\\ufffd";
        } else {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        }
    }
    copied = ++i;
  }
  out.append(text.data() + copied, text.size() - copied);
  out += '"';
}

std::string JsonQuoted(std::string_view text) {
  std::string out;
  AppendJsonQuoted(out, text);
  return out;
}

void JsonStream::flush() {
  out_.write(buffer_);
  buffer_.clear();
}

void JsonStream::indent(size_t levels) {
  buffer_ += '\n';
  buffer_.append(levels * 2, ' ');
}

// Decides what goes before a value. Right after a key nothing is added, because the key already
// wrote ": ". At the top level nothing is added either. Inside a container, every value except the
// first gets a comma, and a non-compact container then starts a new line indented to its depth.
void JsonStream::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level &level = levels_.back();
  if (!level.empty) buffer_ += level.compact ? ", " : ",";
  if (!level.compact) indent(levels_.size());
  level.empty = false;
}

void JsonStream::key(std::string_view name) {
  beforeValue();
  AppendJsonQuoted(buffer_, name);
  buffer_ += ": ";
  afterKey_ = true;
}

// A container opened inside a compact one becomes compact as well, so the outer one still fits on
// one line.
void JsonStream::open(char bracket, bool compact) {
  beforeValue();
  buffer_ += bracket;
  bool inCompact = !levels_.empty() && levels_.back().compact;
  levels_.push_back({compact || inCompact, true});
}

// An empty or compact container closes right after its content, so an empty object is written as
// {}. Otherwise the bracket goes on a new line at the parent's depth. The buffer is handed on only
// here, at container ends.
void JsonStream::close(char bracket) {
  Level level = levels_.back();
  levels_.pop_back();
  if (!level.compact && !level.empty) indent(levels_.size());
  buffer_ += bracket;
  flushIfLarge();
}

void JsonStream::beginObject(bool compact) { open('{', compact); }
void JsonStream::endObject() { close('}'); }
void JsonStream::beginArray(bool compact) { open('[', compact); }
void JsonStream::endArray() { close(']'); }

void JsonStream::string(std::string_view value) {
  beforeValue();
  AppendJsonQuoted(buffer_, value);
}

void JsonStream::integer(int64_t value) {
  beforeValue();
  char digits[24];
  // 24 characters hold any int64_t, including the minus sign of the lowest value.
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  buffer_.append(digits, end);
}

void JsonStream::decimal(double value) {
  beforeValue();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  buffer_ += buffer;
}

void JsonStream::boolean(bool value) {
  beforeValue();
  buffer_ += value ? "true" : "false";
}

void JsonStream::null() {
  beforeValue();
  buffer_ += "null";
}

// The destructor flushes as well, but end() adds the final line feed and must run before the
// output is committed.
void JsonStream::end() {
  buffer_ += '\n';
  flush();
}
