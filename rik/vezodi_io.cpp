// File readers over disk files and over bytes in memory (both through a C stream, so the readers
// see the same five operations), and freeing of execution-error lists.
#include "vezodi_io.h"

#include <sys/stat.h>

#include "machine.h"

namespace {

int openDisk(FileReader *reader) {
  reader->stream = std::fopen(reader->path, "r");
  if (!reader->stream) return 0;
  // Opening a directory succeeds here and only its first read fails: it is no file to read.
  struct stat st;
  if (fstat(fileno(reader->stream), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(reader->stream);
    reader->stream = nullptr;
    return 0;
  }
  return 1;
}

int openMemory(FileReader *reader) {
  // fmemopen refuses a zero-sized buffer; an empty file opens on /dev/null instead.
  if (reader->memorySize == 0)
    reader->stream = std::fopen("/dev/null", "r");
  else
    reader->stream = fmemopen(const_cast<char *>(reader->memory), reader->memorySize, "r");
  return reader->stream != nullptr;
}

size_t readStream(void *buffer, size_t size, size_t count, FileReader *reader) {
  return reader->stream ? std::fread(buffer, size, count, reader->stream) : 0;
}

char *getsStream(char *buffer, int size, FileReader *reader) {
  return reader->stream ? std::fgets(buffer, size, reader->stream) : nullptr;
}

int seekStream(FileReader *reader, long offset, int origin) {
  return reader->stream ? std::fseek(reader->stream, offset, origin) : -1;
}

int streamFailed(FileReader *reader) { return reader->stream && std::ferror(reader->stream); }

int closeStream(FileReader *reader) {
  if (!reader->stream) return 0;
  int result = std::fclose(reader->stream);
  reader->stream = nullptr;
  return result;
}

FileReader *newReader(const char *path) {
  FileReader *reader = CheckedNew<FileReader>();
  reader->path = path;
  reader->read = readStream;
  reader->gets = getsStream;
  reader->seek = seekStream;
  reader->close = closeStream;
  reader->failed = streamFailed;
  return reader;
}

}  // namespace

FileReader *NewFileReader(const char *path) {
  FileReader *reader = newReader(path);
  reader->open = openDisk;
  return reader;
}

FileReader *NewMemoryReader(const char *path, const char *bytes, size_t size) {
  FileReader *reader = newReader(path);
  reader->open = openMemory;
  reader->memory = bytes;
  reader->memorySize = size;
  return reader;
}

void FreeFileReader(FileReader *reader) {
  if (!reader) return;
  closeStream(reader);
  CheckedFree(reader);
}

void FreeExecErrorList(ExecErrorEntry *first) {
  while (first) {
    ExecErrorEntry *next = first->next;
    CheckedFree(first);
    first = next;
  }
}
