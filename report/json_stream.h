// A streaming JSON writer with one fixed layout: members in the order written, two blanks of
// indentation per level, containers of scalars on one line when the caller asks for it, strings
// escaped with invalid UTF-8 replaced by U+FFFD. Two runs over the same values give the same
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class OutputFile;

class JsonStream {
 public:
  explicit JsonStream(OutputFile &out) : out_(out) {}
  ~JsonStream() { flush(); }

  // Containers; a compact one is written on one line (for scalars and compact containers).
  void beginObject(bool compact = false);
  void endObject();
  void beginArray(bool compact = false);
  void endArray();
  // The key of the next member of the current object.
  void key(std::string_view name);

  void string(std::string_view value);
  void integer(int64_t value);
  // A number with one decimal.
  void decimal(double value);
  void boolean(bool value);
  void null();

  // A member: key and value.
  template <typename T>
  void member(std::string_view name, const T &value) {
    key(name);
    put(value);
  }
  // Ends the document with a line feed and hands everything to the output.
  void end();

 private:
  void put(std::string_view v) { string(v); }
  void put(const std::string &v) { string(v); }
  void put(const char *v) { string(v); }
  void put(bool v) { boolean(v); }
  void put(int v) { integer(v); }
  void put(uint32_t v) { integer(v); }
  void put(int64_t v) { integer(v); }
  void put(uint64_t v) { integer(int64_t(v)); }

  void beforeValue();
  void open(char bracket, bool compact);
  void close(char bracket);
  void indent(size_t levels);
  // Hands the bytes gathered so far to the output once there are many.
  void flushIfLarge() {
    if (buffer_.size() >= (1 << 16)) flush();
  }
  void flush();

  struct Level {
    bool compact;  // written on one line
    bool empty;    // nothing in it yet
  };
  OutputFile &out_;
  std::string buffer_;  // bytes not yet handed to out_
  std::vector<Level> levels_;
  bool afterKey_ = false;  // a key was written and its value is next
};

// Appends the text as a JSON string literal, quotes included.
void AppendJsonQuoted(std::string &out, std::string_view text);
// The text as a JSON string literal, quotes included.
std::string JsonQuoted(std::string_view text);
