// The FDC reader: parses one FDC file into one Drik per RIK statement, with its coverage types,
// links, metrics, branches and annotated listing, reporting every syntax and semantic error.
//
// Messages leave as VEZODI_MSG_SYNTAX_ERROR ("syntax error near", the semantic texts, "yacc stack
// overflow") with the token's text and "[path:line]"; the lexer's own messages as it gives them.
// Names and texts are interned in the current pool. Each file is read with a reader of its own
// (FdcReader), so several files are read at once on different threads.
#pragma once

#include <cstdint>

#include "tbs.h"

struct Drik;
struct ExecErrorEntry;
struct FdcReader;
struct FileReader;

// Most entries of the parse stack: it starts at 150 and doubles up to this bound, past which the
// file gets "yacc stack overflow". A NODE, BRANCH or DECISION level takes five entries, so about
// 2000 such blocks nest (1997 nodes, 1996 branches); a COMMENT level or a parenthesis takes one,
// so those stop near 9980. Element and link nesting thus stays within what the walks that
// recurse once per level (some hundred bytes of stack each) can take from an 8 MiB stack.
constexpr int FDC_PARSE_DEPTH = 10000;

// What a read counted, for tests: the errors reported and the line-count flag it ended with.
struct FdcReadSummary {
  int errorCount;      // syntax and semantic errors reported in the file
  uint8_t countLines;  // 1 when line ends were counted at the end of the file
};

// Reads the FDC file from reader, which stands at the file line firstLine (2 after the version
// line). Returns the Driks of its RIK statements, newest first, linked through next, with
// their element trees finished and their top-level links pointing at them. When any syntax or
// semantic error was reported, the parse stopped early or a read failed, everything the file
// made is freed and the result is null. Execution errors declared by ERRORS clauses are appended
// to *declaredExecErrors (an identifier already there keeps its name) only when the file yields
// its Driks. BITCOND texts come from textCallback, or the process-wide callback when it is null.
// Inconsistencies that valid syntax expresses (a metric given twice, a bad DECISION outcome list, a
// branch of an undeclared type, ...) are internal errors that end the run; once an error has been
// reported in the file, the model operations that could mistake a value made up by error recovery
// for such an inconsistency are no longer called. With a summary, what the read counted is left
// there.
Drik *ReadFdcFile(FileReader *reader, ExecErrorEntry **declaredExecErrors,
                  TextCallback textCallback = nullptr, uint32_t firstLine = 2,
                  FdcReadSummary *summary = nullptr);

// ReadFdcFile's work for one file with the reader given (zero-filled; its pool, table of recent
// entries and arena, when set, are made current on this thread while the file is read), without
// touching anything the file does not own: the execution errors the file declares are handed to
// *declared (null when the file yields nothing) for the caller to add with AddDeclaredExecErrors.
// So files are read at once on several threads, each with its own reader.
Drik *ReadFdcFileWith(FdcReader *reader, FileReader *file, TextCallback textCallback,
                      uint32_t firstLine, ExecErrorEntry **declared);

// Appends the declared execution errors, in order, to *list (a null slot takes none), except those
// whose identifier is already there, which keep their name; returns those refused, for the
// caller to free.
ExecErrorEntry *AddDeclaredExecErrors(ExecErrorEntry **list, ExecErrorEntry *declared);

// The grammar's name of a token number: the keyword or punctuation as written, the kind's name,
// "<end-of-file>" for 0; "<unknown token>" for a number the grammar does not declare. For
// checking that the grammar and the lexer number their tokens alike.
const char *FdcGrammarTokenName(int token);
