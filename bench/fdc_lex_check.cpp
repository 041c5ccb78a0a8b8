// fdc_lex_check: runs FDC files through the FDC lexer alone and reports lexical errors, token
// counts and the lexer's speed; with --load, loads the files (and with --trace a trace file)
// into a library context as the program does, computes the coverage and surveys the model:
// files that fail or send messages, constructs found, jumps left unresolved, trace parts that
// match no file and reached entries that are no coverage point; with --memory, also where the
// model's memory goes, per record kind.
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alpha.h"
#include "memory_survey.h"
#include "message.h"
#include "model_survey.h"
#include "stx_rik_lexer.h"
#include "stx_rik_tokens.h"
#include "traces.h"
#include "vezodi.h"
#include "vezodi_io.h"

namespace {

namespace fs = std::filesystem;

// gCurrentFile names what is being processed, so onMessage can prefix its output; gMessageCounts
// totals every message by id across all files; gMessagesShown limits how many messages get
// printed.
std::string gCurrentFile;
std::map<std::string, uint64_t> gMessageCounts;
int gMessagesShown = 0;

// Message callback: it counts every message by id, but prints only messages of kind
// MSG_KIND_SHOWN, and only the first 20 of those, each followed by its null-terminated argument
// list; it returns 1 for every message.
int onMessage(int kind, const char *id, const char *const *args) {
  ++gMessageCounts[id];
  // Because of the short-circuit, the shown counter rises only for shown messages, and it keeps
  // rising after 20 while printing stops.
  if (kind == MSG_KIND_SHOWN && gMessagesShown++ < 20) {
    std::fprintf(stderr, "%s: %s", gCurrentFile.c_str(), id);
    for (; *args; ++args) std::fprintf(stderr, " %s", *args);
    std::fputc('\n', stderr);
  }
  return 1;
}

// Case-insensitive suffix test: "A.FDC" and "b.fdc" match, and names shorter than four characters
// never do.
bool endsWithFdc(const std::string &name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char &c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".fdc";
}

// Opens path and reads its version line; the reader then stands on line 2.
FileReader *openFdc(const std::string &path) {
  FileReader *reader = NewFileReader(path.c_str());
  char line[64];
  // The first line must be exactly "VE 2.0a" with an LF or CRLF ending; if the open, the read or
  // the comparison fails, the reader is freed and null is returned.
  if (!reader->open(reader) || !reader->gets(line, sizeof line, reader) ||
      (std::strcmp(line, "VE 2.0a\n") != 0 && std::strcmp(line, "VE 2.0a\r\n") != 0)) {
    std::fprintf(stderr, "%s: not an FDC file of version 2.0a\n", path.c_str());
    FreeFileReader(reader);
    return nullptr;
  }
  return reader;
}

// The lexer alone, with the two settings the grammar makes while it reads: the encoding named
// by ENCODING and raw strings for SRC and DIR.
void lexFile(FileReader *reader, uint64_t *kinds) {
  FdcScanner *scanner = StartFdcScanner(reader, 2);
  // The two tokens before the current one are tracked, so the grammar's ENCODING = STRING and
  // SRC/DIR = STRING settings can be applied without a parser.
  int previous = FDC_END, beforePrevious = FDC_END;
  for (;;) {
    FdcTokenValue value{};
    int token = NextToken(scanner, &value);
    if (token == FDC_END) break;
    // Slot 0 collects every single-character token (below 256); each token numbered 256 or above
    // has its own slot at token - 256.
    ++kinds[token < 256 ? 0 : token - 256];
    // The encoding is set only after its string has been scanned, so it affects the tokens that
    // follow.
    if (beforePrevious == KW_ENCODING && previous == '=' && token == STRING && value.text)
      SetEncoding(scanner, value.text->text);
    // SRC = "x": raw strings go on when '=' arrives after SRC, and go off here, once the string
    // after that '=' has been scanned.
    if ((beforePrevious == KW_SRC || beforePrevious == KW_DIR) && previous == '=')
      SetRawStrings(scanner, false);
    if ((previous == KW_SRC || previous == KW_DIR) && token == '=') SetRawStrings(scanner, true);
    beforePrevious = previous;
    previous = token;
  }
  ReleaseFdcScanner(scanner);
}

void usage() {
  std::fprintf(stderr,
               "Usage: fdc_lex_check [--load [--memory]] [--pool-per-file] [--trace FILE] "
               "<file.fdc | directory>...\n"
               "  Scans every FDC file (a directory: its *.fdc files in name order) with the\n"
               "  FDC lexer and reports lexical errors, token counts and the time taken.\n"
               "  --load           load the files into a library context instead, compute the\n"
               "                   coverage and survey the model\n"
               "  --memory         with --load, also the model's memory per record kind\n"
               "  --pool-per-file  lexer only: a fresh string pool per file (default: one)\n"
               "  --trace FILE     with --load, load FILE too and check its parts and hits\n"
               "                   against the files\n"
               "Exit status 0 when nothing was found wrong, 1 otherwise, 2 on bad usage.\n");
}

// Scans the files with the lexer alone; returns the number of failures.
uint64_t lexFiles(const std::vector<std::string> &paths, bool poolPerFile) {
  StringPool *pool = nullptr;
  // A single pool is made current before scanning starts; with poolPerFile it is freed and
  // replaced before each file, so interned strings last only for one file.
  NewStringPool(&pool);
  SetCurrentPool(pool);
  // Covers indexes 0 through FDC_LAST_KEYWORD - 256: slot 0 holds punctuation, and every token
  // from 256 up to the last keyword has its own slot.
  uint64_t kinds[FDC_LAST_KEYWORD - 255] = {};
  uint64_t bytes = 0, failures = 0;
  auto start = std::chrono::steady_clock::now();
  for (const std::string &path : paths) {
    gCurrentFile = path;
    std::error_code ec;
    // Only the MB and MB/s figures of the report use the byte total.
    bytes += fs::file_size(path, ec);
    if (poolPerFile) {
      FreeStringPool(pool);
      NewStringPool(&pool);
      SetCurrentPool(pool);
    }
    FileReader *reader = openFdc(path);
    if (!reader) {
      ++failures;
      continue;
    }
    lexFile(reader, kinds);
    FreeFileReader(reader);
  }
  // The time covers opening, reading and lexing every file, but not the report.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FreeStringPool(pool);
  // operator[] supplies a zero count when no lexical error was reported.
  uint64_t lexical = gMessageCounts["VEZODI_MSG_LEXICAL_ERROR"], messages = 0;
  for (const auto &[id, n] : gMessageCounts) messages += n;
  std::printf("%zu files, %.1f MB, %.3f s (%.1f MB/s), %llu lexical errors, %llu messages\n",
              paths.size(), bytes / 1e6, seconds, seconds > 0 ? bytes / 1e6 / seconds : 0.0,
              (unsigned long long)lexical, (unsigned long long)messages);
  uint64_t keywords = 0, punctuation = kinds[0];
  // Keyword tokens are summed over their numeric range; the other named kinds are read from their
  // own slots.
  for (int k = FDC_FIRST_KEYWORD; k <= FDC_LAST_KEYWORD; ++k) keywords += kinds[k - 256];
  std::printf(
      "tokens: TEXT %llu, LINE_END %llu, STRING %llu, NUMBER %llu, keywords %llu, "
      "punctuation %llu, RIK_OPEN %llu, IDENTIFIER %llu\n",
      (unsigned long long)kinds[TEXT - 256], (unsigned long long)kinds[LINE_END - 256],
      (unsigned long long)kinds[STRING - 256], (unsigned long long)kinds[NUMBER - 256],
      (unsigned long long)keywords, (unsigned long long)punctuation,
      (unsigned long long)kinds[RIK_OPEN - 256], (unsigned long long)kinds[IDENTIFIER - 256]);
  // Any IDENTIFIER token adds exactly one failure, and so does the presence of any lexical error,
  // on top of the files that failed to open.
  failures += kinds[IDENTIFIER - 256] != 0;
  return failures + (lexical != 0);
}

// The model's memory per record kind, against the FDC bytes, and the process's peak.
void printMemory(Context *context, uint64_t fdcBytes) {
  std::vector<bench::MemoryRow> rows = bench::SurveyMemory(context);
  uint64_t total = 0;
  // The sum of all rows is the basis of the share column.
  for (const bench::MemoryRow &r : rows) total += r.bytes;
  std::printf("memory per record kind (%.1f MB of FDC):\n", fdcBytes / 1e6);
  std::printf("  %-28s %12s %10s %8s %9s\n", "kind", "count", "MB", "x FDC", "share");
  for (const bench::MemoryRow &r : rows)
    std::printf("  %-28s %12llu %10.1f %8.3f %8.1f%%\n", r.kind.c_str(),
                static_cast<unsigned long long>(r.count), r.bytes / 1048576.0,
                fdcBytes ? static_cast<double>(r.bytes) / fdcBytes : 0.0,
                total ? 100.0 * r.bytes / total : 0.0);
  // The code treats ru_maxrss as kilobytes: it divides by 1024 to get MB and multiplies by 1024 to
  // get bytes per FDC byte.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  %-28s %12s %10.1f %8.3f\n", "total", "", total / 1048576.0,
              fdcBytes ? static_cast<double>(total) / fdcBytes : 0.0);
  std::printf("  %-28s %12s %10.1f %8.3f\n", "peak RSS of this process", "",
              usage.ru_maxrss / 1024.0, fdcBytes ? usage.ru_maxrss * 1024.0 / fdcBytes : 0.0);
}

// Loads the files and the trace into a context and surveys it; returns the number of problems.
uint64_t loadFiles(const std::vector<std::string> &paths, const std::string &tracePath,
                   bool memory) {
  Context *context = CreateContext();
  SetMessageCallback(onMessage);  // after CreateContext, which installs nothing over it
  uint64_t failures = 0;
  auto start = std::chrono::steady_clock::now();
  uint64_t fdcBytes = 0;
  for (const std::string &path : paths) {
    gCurrentFile = path;
    std::error_code ec;
    fdcBytes += fs::file_size(path, ec);
    // Each file's result is checked on its own, so one failing file adds one failure and loading
    // continues with the rest.
    int result = LoadFile(context, path.c_str());
    if (result != LOAD_FDC) {
      std::fprintf(stderr, "%s: did not load (result %d)\n", path.c_str(), result);
      ++failures;
    }
  }
  if (!tracePath.empty()) {
    gCurrentFile = tracePath;
    // The trace is loaded only after all FDC files, and a trace that does not load counts as one
    // failure.
    if (LoadFile(context, tracePath.c_str()) != LOAD_TRACE) {
      std::fprintf(stderr, "%s: did not load as a trace\n", tracePath.c_str());
      ++failures;
    }
  }
  // Messages raised while coverage is computed are attributed to "(computation)" rather than to
  // the last file.
  gCurrentFile = "(computation)";
  ComputeCoverage(context);
  // The time covers loading and coverage, but not the memory report or the surveys.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (memory) printMemory(context, fdcBytes);
  bench::ModelSurvey m = bench::SurveyModel(context);
  uint64_t messages = 0;
  for (const auto &[id, n] : gMessageCounts)
    if (id != "VEZODI_MSG_EXEC_ERROR") messages += n;  // the workloads report some on purpose
  std::printf("load: %zu files, %llu Driks, %llu links, %.3f s, %llu files failed, %llu messages\n",
              paths.size(), (unsigned long long)m.driks, (unsigned long long)m.links, seconds,
              (unsigned long long)failures, (unsigned long long)messages);
  std::printf("nodes:");
  // Node kinds 1 to 31 print only when their count is non-zero; element kinds print every count,
  // zeros included.
  for (int k = 1; k < 32; ++k)
    if (m.nodesOfKind[k]) std::printf(" kind%d %llu", k, (unsigned long long)m.nodesOfKind[k]);
  std::printf("\nelements:");
  for (int k = ELT_FILE; k <= ELT_TEXT; ++k)
    std::printf(" %d:%llu", k, (unsigned long long)m.elementsOfKind[k]);
  std::printf(
      "\nbranches: %llu uncounted, %llu compound; decisions: %llu with outcome lists, %llu with "
      "defaults; %llu unreachable markers; %llu links with metrics; %llu Driks with ENCODING\n",
      (unsigned long long)m.uncounted, (unsigned long long)m.compound,
      (unsigned long long)m.outcomeLists, (unsigned long long)m.defaults,
      (unsigned long long)m.unreachable, (unsigned long long)m.withMetrics,
      (unsigned long long)m.withEncoding);
  std::printf("bitcond vectors by conditions:");
  // Only vector sizes from 0 to 30 conditions with a non-zero count are printed.
  for (int n = 0; n < 31; ++n)
    if (m.bitCondVectors[n]) std::printf(" %d:%llu", n, (unsigned long long)m.bitCondVectors[n]);
  std::printf(
      "\ntransitions and choice points: %llu, %llu with a jump on the next line; jumps %llu, "
      "%llu across files, unresolved %zu\n",
      (unsigned long long)m.watched, (unsigned long long)m.followed, (unsigned long long)m.jumps,
      (unsigned long long)m.crossFile, m.unresolved.size());
  // At most 20 unresolved jumps go to stderr; the count above shows the total.
  for (size_t i = 0; i < m.unresolved.size() && i < 20; ++i)
    std::fprintf(stderr, "unresolved jump %s\n", m.unresolved[i].c_str());
  // Each unresolved jump and each counted message adds one problem; for example, 2 unresolved
  // jumps and 3 messages add 5.
  failures += m.unresolved.size() + messages;
  if (!tracePath.empty()) {
    bench::TraceSurvey t = bench::SurveyTrace(context);
    std::printf(
        "trace: %llu file parts (%llu count-oriented), reached entries TP %llu TA %llu TB %llu "
        "TE %llu; %llu parts match no file, %llu reached entries are no coverage point\n",
        (unsigned long long)t.parts, (unsigned long long)t.countOriented,
        (unsigned long long)t.reached[0], (unsigned long long)t.reached[1],
        (unsigned long long)t.reached[2], (unsigned long long)t.reached[3],
        (unsigned long long)t.unknownParts, (unsigned long long)t.undeclared);
    // Each trace part that matches no file and each reached entry that is not a coverage point
    // adds one problem.
    failures += t.unknownParts + t.undeclared;
  }
  FreeContext(context);
  return failures;
}

}  // namespace

// Arguments are read in order; a directory expands to its .fdc entries sorted by full path, which
// take that argument's place in the file list.
int main(int argc, char **argv) {
  bool loadMode = false, poolPerFile = false, memory = false;
  std::string tracePath;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--load")
      loadMode = true;
    else if (arg == "--memory")
      memory = true;
    else if (arg == "--pool-per-file")
      poolPerFile = true;
    else if (arg == "--trace" && i + 1 < argc)
      tracePath = argv[++i];
    else if (!arg.empty() && arg[0] == '-') {
      usage();
      return 2;
    } else if (fs::is_directory(arg)) {
      std::vector<std::string> names;
      for (const fs::directory_entry &entry : fs::directory_iterator(arg))
        if (endsWithFdc(entry.path().filename().string())) names.push_back(entry.path().string());
      std::sort(names.begin(), names.end());
      paths.insert(paths.end(), names.begin(), names.end());
    } else {
      paths.push_back(arg);
    }
  }
  // A trace with no FDC files is accepted here, though it still needs --load, which is checked
  // next.
  if (paths.empty() && tracePath.empty()) {
    usage();
    return 2;
  }
  if ((!tracePath.empty() || memory) && !loadMode) {
    std::fprintf(stderr, "fdc_lex_check: --trace and --memory need --load\n");
    return 2;
  }
  // The callback is installed for either mode, so the lexer's messages are counted too, and it is
  // removed before the program exits.
  SetMessageCallback(onMessage);
  uint64_t failures = loadMode ? loadFiles(paths, tracePath, memory) : lexFiles(paths, poolPerFile);
  SetMessageCallback(nullptr);
  // Any non-zero failure or problem count gives exit status 1.
  return failures ? 1 : 0;
}
