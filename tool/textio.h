// Text input and output of the driver: translated messages with their placeholders filled,
// console output in the local 8-bit encoding, line pieces as the list and colours readers take
// them, replacing a file whole through a temporary file, trace notation and the FDC directory
// scan (which tinctor-report shares).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The tool's name: %1 of every console message.
extern const char *const kToolName;

// QCoreApplication::translate of a source text with its context and comment (null for none).
QString Tr(const char *context, const char *source, const char *comment);

// Fills the placeholders %1, %2, ... of text in one pass, as QString::arg with several
// arguments does: the lowest-numbered placeholder takes the first argument, and so on; an
// argument's own '%' sequences are never filled again. Placeholders beyond the arguments stay.
QString FillArgs(const QString &text, const QStringList &args);

// The text in the local 8-bit encoding.
std::string Local8(const QString &text);

// Writes the text, in the local 8-bit encoding, to standard output.
void PrintText(const QString &text);

// A number as trace files write it: hexadecimal digits, least significant first ("0" for zero).
std::string TraceNotation(uint32_t value);

// Appends the "*.fdc" entries of the directory (ASCII case-insensitive suffix) to names, in
// ascending byte order of their names so that runs are reproducible; false, with errno set and
// names untouched, when the directory cannot be read.
bool FindFdcFiles(const char *dir, std::vector<std::string> &names);

// Opens a file for reading as text ("r"); null when it cannot be opened or is a directory (which
// opens here but cannot be read). A FIFO or a device that can be read opens.
FILE *OpenInputFile(const char *path);

// Reads one piece of a line as fgets with a buffer of `limit` bytes does: at most limit - 1
// characters, up to and including a line feed. A carriage return directly before the line feed
// belongs to the line end and is dropped. With firstPiece, one UTF-8 byte-order mark (EF BB BF)
// at the start is skipped and does not count. False at the end of the file or on a read error
// (ferror then tells which).
bool ReadLinePiece(FILE *file, int limit, std::string &piece, bool firstPiece = false);

// Replaces the file at path by content: written to a temporary file in the same directory,
// synced, given the old file's mode (and owner where allowed), then renamed over the path and
// the directory synced. A path that is a symbolic link has its target replaced. On any failure
// (every write, the sync, the close and the rename are checked) the file is left as it was, the
// temporary file is removed and false is returned.
bool ReplaceFileContent(const std::string &path, const std::string &content);
