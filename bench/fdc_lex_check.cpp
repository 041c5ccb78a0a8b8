// fdc_lex_check: runs FDC files through the FDC lexer alone and reports lexical errors, token
// counts and the lexer's speed; with --shape, also checks each file against the FDC grammar's
// shape (fdc_shape.h), and with --trace, loads a trace file through the trace reader and checks
// its file parts and hits against the files' keys and coverage points.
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
#include "fdc_shape.h"
#include "message.h"
#include "stx_rik_lexer.h"
#include "stx_rik_tokens.h"
#include "traces.h"
#include "vezodi_io.h"

namespace {

namespace fs = std::filesystem;

std::string gCurrentFile;
std::map<std::string, uint64_t> gMessageCounts;
int gMessagesShown = 0;

int onMessage(int kind, const char *id, const char *const *args) {
  ++gMessageCounts[id];
  if (kind == MSG_KIND_SHOWN && gMessagesShown++ < 20) {
    std::fprintf(stderr, "%s: %s", gCurrentFile.c_str(), id);
    for (; *args; ++args) std::fprintf(stderr, " %s", *args);
    std::fputc('\n', stderr);
  }
  return 1;
}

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
  StartFdcScanner(reader, 2);
  int previous = FDC_END, beforePrevious = FDC_END;
  for (;;) {
    FdcTokenValue value{};
    int token = NextToken(&value);
    if (token == FDC_END) break;
    ++kinds[token < 256 ? 0 : token - 256];
    if (beforePrevious == KW_ENCODING && previous == '=' && token == STRING && value.text)
      SetEncoding(value.text->text);
    if ((beforePrevious == KW_SRC || beforePrevious == KW_DIR) && previous == '=')
      SetRawStrings(false);
    if ((previous == KW_SRC || previous == KW_DIR) && token == '=') SetRawStrings(true);
    beforePrevious = previous;
    previous = token;
  }
  ReleaseFdcScanner();
}

// Loads the trace and checks it against the statements' keys and entries. Returns the number of
// problems found.
uint64_t checkTrace(const std::string &path, const std::vector<FdcShapeFile> &shapes,
                    bool haveShapes) {
  gCurrentFile = path;
  uint64_t before = 0;
  for (const auto &[id, n] : gMessageCounts) before += n;
  FileReader *reader = NewFileReader(path.c_str());
  if (!reader->open(reader)) {
    std::fprintf(stderr, "%s: cannot open\n", path.c_str());
    FreeFileReader(reader);
    return 1;
  }
  ExecErrorEntry *reported = nullptr;
  CountModeState countMode{};
  TraceFile *trace = ReadTraceFile(reader, &reported, nullptr, &countMode);
  FreeFileReader(reader);
  uint64_t after = 0;
  for (const auto &[id, n] : gMessageCounts) after += n;
  uint64_t problems = after - before;
  if (!trace) {
    std::printf("trace: did not load\n");
    FreeExecErrorList(reported);
    return problems + 1;
  }
  uint64_t errors = 0;
  for (ExecErrorEntry *e = reported; e; e = e->next) ++errors;

  std::map<std::pair<uint32_t, uint32_t>, const FdcShapeStatement *> byKeys;
  if (haveShapes)
    for (const FdcShapeFile &file : shapes)
      for (const FdcShapeStatement &st : file.statements) {
        uint32_t ft, dc;
        FdcShapeKeys(st, &ft, &dc);
        byKeys[{ft, dc}] = &st;
      }
  uint64_t parts = 0, counting = 0, reached[4] = {0, 0, 0, 0}, unknownParts = 0, undeclared = 0;
  for (Test *test = trace->firstTest; test; test = test->next) {
    for (FilePart *part = test->firstPart; part; part = part->next) {
      ++parts;
      counting += part->countOriented;
      const FdcShapeStatement *st = nullptr;
      if (haveShapes) {
        auto found = byKeys.find({part->ft, part->dc});
        if (found == byKeys.end())
          ++unknownParts;
        else
          st = found->second;
      }
      for (int c = 0; c < HIT_CLASSES; ++c) {
        std::vector<uint32_t> declared;
        if (st) {
          declared = st->entries[c];
          std::sort(declared.begin(), declared.end());
        }
        for (uint32_t i = 0; i < HitArraySize(part, c); ++i) {
          if (!HitEntry(part, c, i)) continue;
          ++reached[c];
          if (st && !std::binary_search(declared.begin(), declared.end(), i)) ++undeclared;
        }
      }
    }
  }
  std::printf(
      "trace: %llu file parts (%llu count-oriented), reached entries TP %llu TA %llu "
      "TB %llu TE %llu, %llu execution errors, %llu messages\n",
      (unsigned long long)parts, (unsigned long long)counting, (unsigned long long)reached[0],
      (unsigned long long)reached[1], (unsigned long long)reached[2],
      (unsigned long long)reached[3], (unsigned long long)errors, (unsigned long long)problems);
  if (haveShapes)
    std::printf(
        "trace: %llu parts match no FDC statement, %llu reached entries are no "
        "coverage point\n",
        (unsigned long long)unknownParts, (unsigned long long)undeclared);
  FreeTraceFile(trace);
  FreeExecErrorList(reported);
  return problems + unknownParts + undeclared;
}

void usage() {
  std::fprintf(stderr,
               "Usage: fdc_lex_check [--shape] [--pool-per-file] [--trace FILE] "
               "<file.fdc | directory>...\n"
               "  Scans every FDC file (a directory: its *.fdc files in name order) with the\n"
               "  FDC lexer and reports lexical errors, token counts and the time taken.\n"
               "  --shape          also check each file against the FDC grammar's shape\n"
               "  --pool-per-file  a fresh string pool per file (default: one for the run)\n"
               "  --trace FILE     load FILE with the trace reader; with --shape, check its\n"
               "                   parts and hits against the files\n"
               "Exit status 0 when nothing was found wrong, 1 otherwise, 2 on bad usage.\n");
}

}  // namespace

int main(int argc, char **argv) {
  bool shapeMode = false, poolPerFile = false;
  std::string tracePath;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--shape")
      shapeMode = true;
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
  if (paths.empty() && tracePath.empty()) {
    usage();
    return 2;
  }

  SetMessageCallback(onMessage);
  StringPool *pool = nullptr;
  NewStringPool(&pool);
  SetCurrentPool(pool);

  uint64_t kinds[FDC_LAST_KEYWORD - 255] = {};
  uint64_t bytes = 0, failures = 0;
  std::vector<FdcShapeFile> shapes;
  auto start = std::chrono::steady_clock::now();
  for (const std::string &path : paths) {
    gCurrentFile = path;
    std::error_code ec;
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
    if (shapeMode) {
      shapes.emplace_back();
      FdcShapeFile &shape = shapes.back();
      if (!CheckFdcShape(reader, &shape)) ++failures;
      for (const std::string &e : shape.errors)
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.c_str());
      for (const std::string &w : shape.warnings)
        std::fprintf(stderr, "%s: warning: %s\n", path.c_str(), w.c_str());
    } else {
      lexFile(reader, kinds);
    }
    FreeFileReader(reader);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  uint64_t lexical = gMessageCounts["VEZODI_MSG_LEXICAL_ERROR"], messages = 0;
  for (const auto &[id, n] : gMessageCounts) messages += n;
  if (!paths.empty()) {
    std::printf("%zu files, %.1f MB, %.3f s (%.1f MB/s), %llu lexical errors, %llu messages\n",
                paths.size(), bytes / 1e6, seconds, seconds > 0 ? bytes / 1e6 / seconds : 0.0,
                (unsigned long long)lexical, (unsigned long long)messages);
    if (!shapeMode) {
      uint64_t keywords = 0, punctuation = kinds[0];
      for (int k = FDC_FIRST_KEYWORD; k <= FDC_LAST_KEYWORD; ++k) keywords += kinds[k - 256];
      std::printf(
          "tokens: TEXT %llu, LINE_END %llu, STRING %llu, NUMBER %llu, keywords %llu, "
          "punctuation %llu, RIK_OPEN %llu, IDENTIFIER %llu\n",
          (unsigned long long)kinds[TEXT - 256], (unsigned long long)kinds[LINE_END - 256],
          (unsigned long long)kinds[STRING - 256], (unsigned long long)kinds[NUMBER - 256],
          (unsigned long long)keywords, (unsigned long long)punctuation,
          (unsigned long long)kinds[RIK_OPEN - 256], (unsigned long long)kinds[IDENTIFIER - 256]);
      failures += kinds[IDENTIFIER - 256] != 0;
    } else {
      FdcShapeStatement total;
      uint64_t statements = 0, tokens = 0, followed = 0, watched = 0, jumps = 0, entries[4] = {};
      for (const FdcShapeFile &file : shapes) {
        tokens += file.tokens;
        for (const FdcShapeStatement &st : file.statements) {
          ++statements;
          for (int c = 0; c < FDC_CONSTRUCTS; ++c) total.constructs[c] += st.constructs[c];
          for (int k = 0; k < 32; ++k) total.nodesOfKind[k] += st.nodesOfKind[k];
          for (int n = 0; n < 31; ++n) total.bitCondsOfSize[n] += st.bitCondsOfSize[n];
          for (int c = 0; c < 4; ++c) entries[c] += st.entries[c].size();
          for (const FdcShapeLink &link : st.links)
            if (link.kind == 29 || link.kind == 31) {
              ++watched;
              followed += link.jumpOnNextLine;
            }
          jumps += st.jumps.size();
        }
      }
      std::vector<std::string> names = paths;
      std::vector<std::string> unresolved = UnresolvedFdcJumps(shapes, names);
      for (size_t i = 0; i < unresolved.size() && i < 20; ++i)
        std::fprintf(stderr, "unresolved jump %s\n", unresolved[i].c_str());
      failures += unresolved.size();
      static const char *kConstructNames[FDC_CONSTRUCTS] = {
          "branch",      "branch start",   "branch no",     "unreachable",     "uncounted",
          "compound",    "decision",       "outcome list",  "default outcome", "shortcut",
          "alt",         "alt empty head", "popup",         "popup jump head", "bitcond",
          "bitcond 13+", "comment",        "metric",        "text with tab",   "text with @",
          "encoding",    "errors",         "checksum n & m"};
      std::printf("shape: %llu statements, %llu tokens, %llu files with errors\n",
                  (unsigned long long)statements, (unsigned long long)tokens,
                  (unsigned long long)failures);
      std::printf("nodes:");
      for (int k = 1; k < 32; ++k)
        if (total.nodesOfKind[k])
          std::printf(" kind%d %llu", k, (unsigned long long)total.nodesOfKind[k]);
      std::printf("\nconstructs:");
      for (int c = 0; c < FDC_CONSTRUCTS; ++c)
        std::printf("%s %s %llu", c ? "," : "", kConstructNames[c],
                    (unsigned long long)total.constructs[c]);
      std::printf("\nbitconds by conditions:");
      for (int n = 0; n < 31; ++n)
        if (total.bitCondsOfSize[n])
          std::printf(" %d:%llu", n, (unsigned long long)total.bitCondsOfSize[n]);
      std::printf("\ncoverage entries TP %llu TA %llu TB %llu TE %llu\n",
                  (unsigned long long)entries[0], (unsigned long long)entries[1],
                  (unsigned long long)entries[2], (unsigned long long)entries[3]);
      std::printf(
          "transitions and choice points: %llu, %llu with a jump on the next line; "
          "jumps %llu, unresolved %zu\n",
          (unsigned long long)watched, (unsigned long long)followed, (unsigned long long)jumps,
          unresolved.size());
    }
  }
  if (lexical) failures += 1;
  if (!tracePath.empty()) failures += checkTrace(tracePath, shapes, shapeMode);
  FreeStringPool(pool);
  SetMessageCallback(nullptr);
  return failures ? 1 : 0;
}
