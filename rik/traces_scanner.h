// The trace scanner: turns the bytes of a trace file into record codes, newlines, numbers (hex
// digits, least significant first) and quoted strings, and reports lexical errors.
//
// One scanner per process. The reader resets it before the first token of each file and releases
// it after the last; between the two, NextTraceToken reads the file through the FileReader's read
// operation. Record codes are recognised only at the beginning of a line: at the start of the
// file and after any token whose text ends with a line feed.
#pragma once

#include <cstdint>
#include <string>

struct FileReader;
struct PoolEntry;

// Token values; 0 is the end of input (also returned when a number cannot be converted).
constexpr int TRACE_END = 0;
constexpr int TRACE_EI = 257;       // "EI" at the beginning of a line
constexpr int TRACE_NT = 258;       // "NT" at the beginning of a line
constexpr int TRACE_DT = 259;       // "DT" at the beginning of a line
constexpr int TRACE_CO = 260;       // "CO" at the beginning of a line
constexpr int TRACE_FT = 261;       // "FT" at the beginning of a line
constexpr int TRACE_DC = 262;       // "DC" at the beginning of a line
constexpr int TRACE_TP = 263;       // "TP" at the beginning of a line
constexpr int TRACE_TA = 264;       // "TA" at the beginning of a line
constexpr int TRACE_TB = 265;       // "TB" at the beginning of a line
constexpr int TRACE_TE = 266;       // "TE" at the beginning of a line
constexpr int TRACE_NEWLINE = 267;  // a line feed, or a carriage return and a line feed
constexpr int TRACE_NUMBER = 268;   // a run of hex digits; value in TraceNumber()
constexpr int TRACE_STRING = 269;   // a quoted string; text in TraceString()

// Starts scanning the file of reader (open, positioned at its start): line counter 1, a fresh
// buffer, at the beginning of a line, error count 0; messages name reader->path.
void ResetTraceScanner(FileReader *reader);
// Frees the scanner's buffer; the next ResetTraceScanner starts afresh.
void ReleaseTraceScanner();

// The next token of the file.
int NextTraceToken();
// The value of the last number token.
uint32_t TraceNumber();
// The text of the last string token, interned in the current pool; null for an empty string.
PoolEntry *TraceString();

// The number of the line the scanner is on, from 1.
uint32_t TraceLine();
// Lexical and syntax errors of the current file so far.
int TraceErrorCount();
// Counts one more error of the current file (the reader's syntax errors).
void RaiseTraceErrorCount();
// The position text "[path:line]" of the scanner's current line.
std::string TracePosition();
// Whether a read of the scanner's reader failed: its input ended before the end of the file.
bool TraceInputFailed();

// Converts hex digits written least significant first. On a null text, a non-digit or a ninth
// digit reports VEZODI_MSG_LEXICAL_ERROR ("bad trace file:", the error, the position with path
// and the scanner's line), raises the error count and returns false; the overflow is followed by
// a warning that the file may come from an older instrumentor.
bool ConvertTraceNumber(const char *digits, const char *path, uint32_t *value);

// A readable name of a token value ("EI", "new-line", "number", "end of input", ...).
const char *TraceTokenName(int token);
