// Fuzz harness of the FDC reader: the input is the body of an FDC file (what follows its version
// line). With the FDC reader and the library interface built (TINCTOR_FUZZ_FDC_READER), the
// file is read from memory into a fresh context, the coverage computed and the whole tree walked
// in a view (walk.h) before the context is freed. Without them, the FDC lexer alone turns the input into
// tokens, with the encoding and raw-string switches thrown as the grammar would throw them.
#include "harness.h"

#ifdef TINCTOR_FUZZ_FDC_READER
#include "walk.h"
#else
#include <cstring>

#include "alpha.h"
#include "stx_rik_lexer.h"
#include "stx_rik_tokens.h"
#include "vezodi_io.h"
#endif

namespace {

// A BITCOND of n conditions evaluates all 2^n vectors, in two arrays of 2^n bytes: the expansion
// is exponential by design (up to 30 conditions). Two megabytes let n reach 19, a few seconds
// of work under the sanitizers; larger ones end with "No memory left", as on a small machine.
constexpr size_t kFdcMemoryLimit = 2u << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Setup(kFdcMemoryLimit);
  return 0;
}

#ifdef TINCTOR_FUZZ_FDC_READER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::ContextRun run;
  if (run.LoadFdc(data, size)) run.ComputeAndWalk();
  return 0;
}

#else

namespace {

constexpr const char *kPath = "fuzz.fdc";

// Reads every token; after ENCODING = "name" the name becomes the encoding, and the strings
// after SRC = and DIR = are read raw, as the grammar asks for them.
void scanAll() {
  FdcTokenValue value;
  int previous[2] = {FDC_END, FDC_END};
  for (int token; (token = NextToken(&value)) != FDC_END;) {
    FUZZ_CHECK(std::strcmp(FdcTokenName(token), "<unknown token>") != 0);
    // The token's text as a C string (empty when it begins with a zero byte).
    FUZZ_CHECK(std::strlen(CurrentTokenText()) < 1u << 30);
    if (token == STRING || token == TEXT || token == LINE_END) {
      if (value.text) FUZZ_CHECK(std::strlen(EntryText(value.text)) == value.text->length);
    } else {
      FUZZ_CHECK(value.text == nullptr);
    }
    if (token == STRING && previous[1] == '=' && previous[0] == KW_ENCODING)
      SetEncoding(EntryText(value.text));
    SetRawStrings(token == '=' && (previous[1] == KW_SRC || previous[1] == KW_DIR));
    FUZZ_CHECK(PositionText()[0] == '[');
    previous[0] = previous[1];
    previous[1] = token;
  }
  FUZZ_CHECK(NextToken(&value) == FDC_END);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  StringPool *pool = nullptr;
  FileReader *reader = nullptr;
  bool ended = fuzz::EndedRun([&] {
    NewStringPool(&pool);
    SetCurrentPool(pool);
    reader = NewMemoryReader(kPath, reinterpret_cast<const char *>(data), size);
    FUZZ_CHECK(reader->open(reader));
    StartFdcScanner(reader, 2);
    scanAll();
    ReleaseFdcScanner();
    FreeFileReader(reader);
    reader = nullptr;
    FreeStringPool(pool);
    SetCurrentPool(nullptr);
  });
  if (ended) {
    // The scanner frees its buffer and work space (recorded blocks) itself, then the rest goes.
    ReleaseFdcScanner();
    if (reader) reader->close(reader);
    fuzz::ReleaseAfterEnding();
  }
  return 0;
}

#endif
