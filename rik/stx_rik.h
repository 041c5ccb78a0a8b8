// The FDC reader: parses one FDC file into one Drik per RIK statement, with its coverage types,
// links, metrics, branches and annotated listing, reporting every syntax and semantic error.
//
// Messages leave as VEZODI_MSG_SYNTAX_ERROR ("syntax error near", the semantic texts, "yacc stack
// overflow") with the token's text and "[path:line]"; the lexer's own messages as it gives them.
// Names and texts are interned in the current pool. A BITCOND is expanded through the current
// text callback.
#pragma once

#include <cstdint>

struct Drik;
struct ExecErrorEntry;
struct FileReader;

// Most entries of the parse stack: it starts at 150 and doubles up to this bound, past which the
// file gets "yacc stack overflow". The bound keeps element and link nesting shallow enough for
// every later walk that recurses once per nesting level.
constexpr int FDC_PARSE_DEPTH = 10000;

// Reads the FDC file from reader, which stands at the file line firstLine (2 after the version
// line). Returns the Driks of its RIK statements, newest first, linked through next, with
// their element trees finished and their top-level links pointing at them. When any syntax or
// semantic error was reported, or the parse stopped early, everything the file made is freed and
// the result is null. Execution errors declared by ERRORS clauses are appended to
// *declaredExecErrors (an identifier already there keeps its name); they stay there even when the
// file yields nothing. Internal errors of the model (a metric given twice, a bad DECISION
// outcome list, a branch of an undeclared type, ...) end the run.
Drik *ReadFdcFile(FileReader *reader, ExecErrorEntry **declaredExecErrors, uint32_t firstLine = 2);

// The grammar's name of a token number: the keyword or punctuation as written, the kind's name,
// "<end-of-file>" for 0; "<unknown token>" for a number the grammar does not declare. For
// checking that the grammar and the lexer number their tokens alike.
const char *FdcGrammarTokenName(int token);
