// Output files written whole or not at all: the bytes go to a temporary file beside the path,
// which replaces the path only when everything reached the disk; standard output for "-".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // discards what was not committed
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  // Starts the output: "-" is standard output; otherwise a temporary file in the path's
  // directory. False with error() when it cannot be created.
  bool open(const std::string &path);
  // Appends bytes (buffered).
  void write(std::string_view bytes);
  // Writes the buffer out, closes the temporary file and renames it over the path.
  // False with error() when any step failed; the path is then left as it was.
  bool commit();
  // Removes the temporary file.
  void discard();

  // "<path>: <the system's reason>" after a failure.
  const std::string &error() const { return error_; }
  const std::string &path() const { return path_; }

 private:
  bool flushBuffer();
  bool fail(const std::string &reason);

  std::string path_;        // the final path, or "-"
  std::string temp_;        // the temporary file's path; empty for standard output
  FILE *stream_ = nullptr;  // open while writing
  std::string buffer_;      // bytes not yet handed to the stream
  std::string error_;
};

// Creates a directory and the missing ones above it unless it exists; false with the reason.
bool MakeDirectory(const std::string &path, std::string &error);
