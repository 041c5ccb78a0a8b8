// Fuzz harness of the default colours file reader: the input is written to a scratch file and
// read; every entry of the colour table must then be a line-free C string that fits a line of
// the file (a zero byte as the second character of a line gives an empty one). The table is put back to its defaults after each input.
#include <cstring>
#include <string>

#include "colours.h"
#include "harness.h"

namespace {

// The reader's line buffer: no entry can be longer than a line piece.
constexpr size_t kLongestEntry = 510;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = fuzz::ScratchPath("colours.txt");
  fuzz::WriteScratchFile(path, data, size);
  int ok = ReadColourFile(path.c_str());
  FUZZ_CHECK(ok == 0 || ok == 1);
  for (int i = 0; i < kColourEntries; ++i) {
    const char *entry = ColourEntry(i);
    size_t length = std::strlen(entry);
    FUZZ_CHECK(length <= kLongestEntry);
    FUZZ_CHECK(std::strchr(entry, '\n') == nullptr);
  }
  ResetColourTable();
  return 0;
}
