// The colour table and the reader of default colours files. Values are kept and written as
// text, never parsed as numbers; the files are read in pieces of at most 511 characters.
#include "colours.h"

#include <cstdio>
#include <string>

#include "textio.h"

namespace {

const char *const kDefaults[kColourEntries] = {
    "55",  "155", "55", "200", "255", "200", "155", "55", "55",  "255", "200", "200",
    "255", "128", "64", "255", "240", "128", "94",  "94", "255", "196", "247", "255"};

std::string gTable[kColourEntries] = {
    kDefaults[0],  kDefaults[1],  kDefaults[2],  kDefaults[3],  kDefaults[4],  kDefaults[5],
    kDefaults[6],  kDefaults[7],  kDefaults[8],  kDefaults[9],  kDefaults[10], kDefaults[11],
    kDefaults[12], kDefaults[13], kDefaults[14], kDefaults[15], kDefaults[16], kDefaults[17],
    kDefaults[18], kDefaults[19], kDefaults[20], kDefaults[21], kDefaults[22], kDefaults[23]};

// The line buffer of the colours reader holds 512 bytes.
constexpr int kColourLineLimit = 512;

int malformed(const char *path, ColourRead mode) {
  if (mode == ColourRead::Silent) return 0;
  PrintText(FillArgs(Tr("Error message the Tinctor tool", "malformed color file : %1 !\n",
                        "%1 is the name of a file"),
                     {QString::fromLocal8Bit(path)}));
  return 0;
}

// A character that continues a value: codes 48 to 127.
bool continuesValue(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= '0' && u < 128;
}

}  // namespace

const char *ColourEntry(int i) { return gTable[i].c_str(); }

void ResetColourTable() {
  for (int i = 0; i < kColourEntries; ++i) gTable[i] = kDefaults[i];
}

int ReadColourFile(const char *path, ColourRead mode) {
  FILE *file = OpenInputFile(path);
  if (!file) return malformed(path, mode);
  std::string line;
  int n = 0;
  bool ok = true;
  while (ReadLinePiece(file, kColourLineLimit, line, n == 0)) {
    if (n == kColourEntries) {  // a 25th line
      ok = false;
      break;
    }
    // The first character is skipped and the second always belongs to the value; a line end
    // there would put a line break into the colour file.
    if (line.size() < 2 || line[1] == '\n') {
      ok = false;
      break;
    }
    size_t end = 2;
    while (end < line.size() && continuesValue(line[end])) ++end;
    gTable[n++] = line.substr(1, end - 1);
  }
  // A read error is no end of the file: the colours are not all known.
  if (std::ferror(file)) ok = false;
  std::fclose(file);
  return ok ? 1 : malformed(path, mode);
}
