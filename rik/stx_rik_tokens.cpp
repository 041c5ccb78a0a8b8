// Token kinds of the FDC lexer: the keyword table, grouped by length and in byte order within a
// length, and the names of every kind for messages.
#include "stx_rik_tokens.h"

#include <cstring>

namespace {

// The 75 keywords in the order of their tokens (KW_ID upwards): by length, one line or two per
// length from 2 to 16 (there is none of 15), then byte order.
// clang-format off
constexpr const char *kKeywords[] = {
    "ID", "NO", "TA", "TB", "TE", "TP", "VG",
    "ALT", "DIR", "SRC", "SUM",
    "-ALT", "/ALT", "/RIK", "DATE", "FILE", "HALS", "INST", "JUMP", "LINK", "MARK", "NAME", "NODE",
    "SUMS", "TASK", "TYPE",
    "/JUMP", "/NODE", "CLASS", "LABEL", "LINES", "POPUP", "START", "STATE", "TOKEN",
    "-POPUP", "/POPUP", "BRANCH", "ERRORS", "METHOD",
    "/BRANCH", "BITCOND", "CAPSULE", "COMMENT", "DECLARE", "PACKAGE",
    "/COMMENT", "CHECKSUM", "DECISION", "ENCODING", "FUNCTION", "SHORTCUT",
    "/DECISION", "PROCEDURE", "PROTECTED", "TASK_TYPE",
    "DESTRUCTOR", "ENTRY_BODY", "ENTRY_DECL", "TRANSITION",
    "CONSTRUCTOR", "PACKAGE_GEN", "TASK_OBJECT", "UNREACHABLE",
    "CHOICE_POINT", "FUNCTION_GEN", "PACKAGE_INST", "PACKAGE_SPEC",
    "FUNCTION_DECL", "FUNCTION_INST", "PROCEDURE_GEN",
    "PROCEDURE_DECL", "PROCEDURE_INST", "PROTECTED_TYPE",
    "PROTECTED_OBJECT",
};
// clang-format on
static_assert(sizeof kKeywords / sizeof kKeywords[0] == FDC_LAST_KEYWORD - FDC_FIRST_KEYWORD + 1,
              "one keyword per keyword token");

constexpr size_t kShortestKeyword = 2;
constexpr size_t kLongestKeyword = 16;
// kFirstOfLength[n - 2] is the index of the first keyword of length n; the keywords of length n
// end where those of length n + 1 begin.
constexpr int kFirstOfLength[] = {0, 7, 11, 26, 35, 40, 46, 52, 56, 60, 64, 68, 71, 74, 74, 75};

constexpr const char *kKindNames[] = {"RIK_OPEN",   "STRING", "NUMBER",
                                      "IDENTIFIER", "TEXT",   "LINE_END"};

}  // namespace

int FdcKeywordToken(const char *word, size_t length) {
  if (length < kShortestKeyword || length > kLongestKeyword) return IDENTIFIER;
  int end = kFirstOfLength[length - kShortestKeyword + 1];
  for (int k = kFirstOfLength[length - kShortestKeyword]; k < end; ++k) {
    int order = std::memcmp(kKeywords[k], word, length);
    if (order == 0) return FDC_FIRST_KEYWORD + k;
    if (order > 0) break;  // the keywords that follow are greater still
  }
  return IDENTIFIER;
}

const char *FdcTokenName(int token) {
  switch (token) {
    case FDC_END:
      return "<end-of-file>";
    case '=':
      return "=";
    case ',':
      return ",";
    case '+':
      return "+";
    case '|':
      return "|";
    case '&':
      return "&";
    case '(':
      return "(";
    case ')':
      return ")";
    case '!':
      return "!";
    default:
      break;
  }
  if (token >= RIK_OPEN && token <= LINE_END) return kKindNames[token - RIK_OPEN];
  if (token >= FDC_FIRST_KEYWORD && token <= FDC_LAST_KEYWORD)
    return kKeywords[token - FDC_FIRST_KEYWORD];
  return "<unknown token>";
}
