// Token kinds of the FDC lexer: their numbers, shared with the FDC grammar, their names for
// messages, and the keyword table.
//
// The grammar declares the same kinds with the same names and numbers itself (bison's
// "%token RIK_OPEN 258" ... "%token KW_PROTECTED_OBJECT 338", punctuation as character literals),
// so it does not include this header; the lexer and the tests do. FdcTokenName, given the
// grammar's constants, tells whether the two declarations agree.
#pragma once

#include <cstddef>

// Token kinds. End of input is 0; the eight punctuation characters = , + | & ( ) ! are returned
// as their own character code; every other kind has the fixed number below, which the grammar
// declares with the same value.
enum FdcToken : int {
  FDC_END = 0,  // end of input

  RIK_OPEN = 258,    // "@", optional blanks and tabs, "RIK" outside a statement
  STRING = 259,      // quoted string; value: interned text
  NUMBER = 260,      // decimal digits; value: 32-bit number (wrapped)
  IDENTIFIER = 261,  // a word that is not a keyword; no value
  TEXT = 262,        // a run of listing text; value: interned text
  LINE_END = 263,    // a listing line end; value: "\n" plus the next line's indentation

  // Keywords, by length and then byte order, as the lookup table holds them.
  KW_ID = 264,
  KW_NO = 265,
  KW_TA = 266,
  KW_TB = 267,
  KW_TE = 268,
  KW_TP = 269,
  KW_VG = 270,
  KW_ALT = 271,
  KW_DIR = 272,
  KW_SRC = 273,
  KW_SUM = 274,
  KW_DASH_ALT = 275,   // "-ALT"
  KW_SLASH_ALT = 276,  // "/ALT"
  KW_SLASH_RIK = 277,  // "/RIK"
  KW_DATE = 278,
  KW_FILE = 279,
  KW_HALS = 280,
  KW_INST = 281,
  KW_JUMP = 282,
  KW_LINK = 283,
  KW_MARK = 284,
  KW_NAME = 285,
  KW_NODE = 286,
  KW_SUMS = 287,
  KW_TASK = 288,
  KW_TYPE = 289,
  KW_SLASH_JUMP = 290,  // "/JUMP"
  KW_SLASH_NODE = 291,  // "/NODE"
  KW_CLASS = 292,
  KW_LABEL = 293,
  KW_LINES = 294,
  KW_POPUP = 295,
  KW_START = 296,
  KW_STATE = 297,
  KW_TOKEN = 298,
  KW_DASH_POPUP = 299,   // "-POPUP"
  KW_SLASH_POPUP = 300,  // "/POPUP"
  KW_BRANCH = 301,
  KW_ERRORS = 302,
  KW_METHOD = 303,
  KW_SLASH_BRANCH = 304,  // "/BRANCH"
  KW_BITCOND = 305,
  KW_CAPSULE = 306,
  KW_COMMENT = 307,
  KW_DECLARE = 308,
  KW_PACKAGE = 309,
  KW_SLASH_COMMENT = 310,  // "/COMMENT"
  KW_CHECKSUM = 311,
  KW_DECISION = 312,
  KW_ENCODING = 313,
  KW_FUNCTION = 314,
  KW_SHORTCUT = 315,
  KW_SLASH_DECISION = 316,  // "/DECISION"
  KW_PROCEDURE = 317,
  KW_PROTECTED = 318,
  KW_TASK_TYPE = 319,
  KW_DESTRUCTOR = 320,
  KW_ENTRY_BODY = 321,
  KW_ENTRY_DECL = 322,
  KW_TRANSITION = 323,
  KW_CONSTRUCTOR = 324,
  KW_PACKAGE_GEN = 325,
  KW_TASK_OBJECT = 326,
  KW_UNREACHABLE = 327,
  KW_CHOICE_POINT = 328,
  KW_FUNCTION_GEN = 329,
  KW_PACKAGE_INST = 330,
  KW_PACKAGE_SPEC = 331,
  KW_FUNCTION_DECL = 332,
  KW_FUNCTION_INST = 333,
  KW_PROCEDURE_GEN = 334,
  KW_PROCEDURE_DECL = 335,
  KW_PROCEDURE_INST = 336,
  KW_PROTECTED_TYPE = 337,
  KW_PROTECTED_OBJECT = 338,

  FDC_FIRST_KEYWORD = KW_ID,              // first keyword token
  FDC_LAST_KEYWORD = KW_PROTECTED_OBJECT  // last keyword token (75 in all)
};

// Name of a token kind for messages and traces: the keyword or punctuation as written ("NODE",
// "/RIK", "="), the kind's name for the others ("STRING", "LINE_END"), "<end-of-file>" for 0,
// and "<unknown token>" for a number that is no kind.
const char *FdcTokenName(int token);

// The token of a word of the clauses: its keyword token when the length bytes at word are one
// of the 75 keywords (case counts), IDENTIFIER otherwise.
int FdcKeywordToken(const char *word, size_t length);
