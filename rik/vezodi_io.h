// Records shared by the library interface and the two readers: the file reader through which
// the readers touch a file, execution-error entries, the count-mode state and LoadFile's results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PoolEntry;

// One file being loaded and the five operations on it. Made by LoadFile (or a test), freed by
// FreeFileReader; the readers only call the operations.
struct FileReader {
  const char *path;                 // the path given to LoadFile; borrowed from the caller
  FILE *stream;                     // the open stream, set by open; null before and after
  int (*open)(FileReader *reader);  // nonzero on success
  size_t (*read)(void *buffer, size_t size, size_t count, FileReader *reader);  // as fread
  char *(*gets)(char *buffer, int size, FileReader *reader);  // as fgets; null at end or error
  int (*seek)(FileReader *reader, long offset, int origin);   // as fseek
  int (*close)(FileReader *reader);                           // as fclose
  const char *memory;  // for a reader over bytes in memory: the bytes; null for a disk file
  size_t memorySize;   // number of bytes at memory
  int (*failed)(FileReader *reader);  // nonzero once a read failed (an error, not the end)
};

// Whether a read of the reader failed: a reader whose reads stopped short for that reason did
// not reach the end of its file.
inline bool ReaderFailed(FileReader *reader) {
  return reader && reader->failed && reader->failed(reader);
}

// A reader over the file at path (opened for reading by its open operation). Opening a directory
// fails, as for a missing file; a FIFO or a device that can be read opens.
FileReader *NewFileReader(const char *path);
// A reader over size bytes in memory, reported under the given path (tests and fuzzing).
FileReader *NewMemoryReader(const char *path, const char *bytes, size_t size);
// Closes the stream if it is still open and frees the record.
void FreeFileReader(FileReader *reader);

// One execution error: declared by an FDC file (with its name) or reported by a trace file
// (with the trace file's path).
struct ExecErrorEntry {
  uint8_t id;            // 8-bit execution-error identifier
  PoolEntry *name;       // interned: the declared name, or the reporting trace file's path
  ExecErrorEntry *next;  // next entry; null at the end
};
void FreeExecErrorList(ExecErrorEntry *first);

// Whether the context's traces hold counts: three bytes kept by the context.
struct CountModeState {
  uint8_t known;          // a test header has been seen in this context
  uint8_t countOriented;  // that first header had CO
  uint8_t reported;       // VEZODI_MSG_NO_MORE_COUNT has been sent
};

// Results of LoadFile.
constexpr int LOAD_FDC = 0;             // an FDC file was loaded (or was a repeat and ignored)
constexpr int LOAD_TRACE = 1;           // a trace file was loaded
constexpr int LOAD_CANNOT_OPEN = 2;     // open failed
constexpr int LOAD_UNKNOWN_FORMAT = 3;  // first line neither an FDC version line nor a trace record
constexpr int LOAD_OLD_FDC = 4;         // FDC file older than version 2.0a
constexpr int LOAD_FDC_FAILED = 5;      // the FDC reader gave no Drik
constexpr int LOAD_TRACE_FAILED = 6;    // the trace reader gave no trace file
constexpr int LOAD_READ_FAILED = 7;     // the file opened but could not be read to its end
