// What the report says on standard error, which it keeps for people because standard output may
// carry the JSON: errors always; warnings, notes and progress unless quiet; progress only on a
// terminal.
#pragma once

#include <cstddef>
#include <string>

// The program's name, the prefix of everything it says.
extern const char *const kReportName;

// Silences everything but errors.
void SetQuiet(bool quiet);
bool IsQuiet();

// "tinctor-report: error: <text>".
void SayError(const std::string &text);
// "tinctor-report: warning: <text>", unless quiet.
void SayWarning(const std::string &text);
// "tinctor-report: <text>", unless quiet.
void SayNote(const std::string &text);

// Shows "<what> n/total" on one terminal line, redrawn as n grows (at most about a hundred times
// per task); nothing when quiet or when standard error is not a terminal.
void ShowProgress(const char *what, size_t n, size_t total);
// Clears the progress line.
void EndProgress();
