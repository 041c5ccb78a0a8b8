// The FDC lexer: turns the bytes of one FDC file into the tokens of the FDC grammar, keeping the
// line number for messages, the listing column for tab expansion and the file's text encoding.
//
// One scanner per file being read: StartFdcScanner makes it for a file, NextToken hands out
// tokens until end of input, ReleaseFdcScanner frees it. Scanners share nothing, so files are
// scanned at once on several threads, each scanner on one thread at a time. The reader passed to
// StartFdcScanner stays the caller's and must outlive the scan. Strings and texts are interned in
// the pool current on the scanning thread (alpha.h) as UTF-8. Values and texts handed out stay
// valid as follows: interned entries for the pool's life, CurrentTokenText until the next
// NextToken, PositionText until its next call.
#pragma once

#include <cstdint>

struct FileReader;
struct PoolEntry;
struct FdcScanner;

// The value of the token NextToken returned last.
struct FdcTokenValue {
  uint32_t number;  // NUMBER: the value; 0 for other kinds
  PoolEntry *text;  // STRING, TEXT, LINE_END: the interned text; null for other kinds
};

// A scanner for a file read through reader (only its read operation and its stream's end-of-file
// state are used), outside any statement, column 0, empty column stack, the locale's encoding,
// raw strings off. firstLine is the file line the reader stands at (1 for a reader at the start,
// 2 after the version line), so that positions name the file's own lines.
FdcScanner *StartFdcScanner(FileReader *reader, uint32_t firstLine);

// Scans the next token and returns its kind (FdcToken, stx_rik_tokens.h), storing its value
// through value when not null. Returns FDC_END at end of input, in any mode and on every later
// call. Lexical errors are reported and skipped; an empty quoted string (or one whose text is
// empty because it begins with a zero byte) is an internal error and ends the run.
int NextToken(FdcScanner *scanner, FdcTokenValue *value);

// Frees the scanner with its buffers; null does nothing.
void ReleaseFdcScanner(FdcScanner *scanner);

// Makes the codec called name decode every later string and text of the file, across RIK
// statements. An unknown name leaves the encoding as it is; nothing is reported.
void SetEncoding(FdcScanner *scanner, const char *name);

// While on, STRING values are the file's bytes as written, without decoding (SRC and DIR).
void SetRawStrings(FdcScanner *scanner, bool on);

// Saves {column, countFlag} on the column stack (256 pairs at most; one more is the internal
// error "Too many columns pushed"), sets the column to 0 and returns 0, the caller's new flag.
uint8_t PushColumn(FdcScanner *scanner, uint8_t countFlag);
// Removes the top pair, restores its column and returns its count flag; an empty stack is the
// internal error "Too many columns popped".
uint8_t PopColumn(FdcScanner *scanner);

// "[path:line]" for the file being scanned and the current line.
const char *PositionText(FdcScanner *scanner);

// The last token's text as it stands in the file; "" before the first token and at end of input.
const char *CurrentTokenText(FdcScanner *scanner);

// Whether NextToken has returned end of input.
bool ScannerEnded(FdcScanner *scanner);

// Whether the reader's stream is at end of file (true without a stream). The scanner reads ahead
// into its buffer, so this turns true before the last tokens are scanned: whether a token is the
// end of input is told by its kind, FDC_END.
bool AtEndOfInput(FdcScanner *scanner);
// Whether a read of the scanner's reader failed: its input ended before the end of the file.
bool InputFailed(FdcScanner *scanner);

// The current line (1-based) and listing column; for the grammar's bookkeeping and for tests.
uint32_t CurrentFdcLine(FdcScanner *scanner);
int CurrentFdcColumn(FdcScanner *scanner);
