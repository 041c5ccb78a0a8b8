// Loading files into a context: the kind of a file by its first line, and FDC files read on
// worker threads while their results are committed in the order of the paths, so that the
// context, the messages and their order are those of one file loaded after the other.
//
// How LoadFiles goes. Each file is read by one reader (a worker thread, or the calling thread when
// the context has one job) into the reader's own arena, interning into the context's pool; what
// it says is kept with the file and what would end the run is held (workers.h). The calling
// thread takes the files in order: it tells the observer a file starts, says the file's messages
// (as they come, while the file is still read, for the file whose turn it is), ends the run if
// the file did, commits it (the repeat check, its Driks and declared execution errors joined to
// the context; a trace file is read here and now, on the calling thread), and tells the observer
// the result. Workers read ahead of the file being committed by a few files each at most, and a
// file ahead keeps at most a bounded amount of messages before its reader waits for its turn, so
// memory stays near what reading one file after the other takes. Blocks of a worker's arena are
// freed only by that worker while it reads: what a commit drops (the Driks of a repeated file,
// execution errors already declared) is freed once the workers are done.
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "alpha.h"
#include "files.h"
#include "machine.h"
#include "message.h"
#include "stx_rik.h"
#include "stx_rik_build.h"
#include "tbs.h"
#include "traces.h"
#include "vezodi.h"
#include "vezodi_state.h"
#include "workers.h"

namespace {

// Files a worker may read ahead of the file being committed.
constexpr size_t kReadAheadPerWorker = 4;
// Bytes of messages a file ahead of its turn keeps before its reader waits for its turn.
constexpr size_t kMessagesAhead = size_t{1} << 20;

// What the first line of a file says it is.
int kindOfFirstLine(const char *line) {
  size_t n = std::strlen(line);
  if (n == 0 || line[n - 1] != '\n') return LOAD_UNKNOWN_FORMAT;
  if (std::strncmp(line, "VE ", 3) == 0)
    return std::strncmp(line + 3, "2.0a", 4) < 0 ? LOAD_OLD_FDC : LOAD_FDC;
  if (std::strncmp(line, "NT", 2) == 0 || std::strncmp(line, "DT", 2) == 0 ||
      std::strncmp(line, "EI ", 3) == 0)
    return LOAD_TRACE;
  return LOAD_UNKNOWN_FORMAT;
}

// What the first line of an open file makes it; the reader then stands after that line.
int kindOfFile(FileReader *reader) {
  char line[1025];
  if (reader->gets(line, sizeof line, reader)) return kindOfFirstLine(line);
  return ReaderFailed(reader) ? LOAD_READ_FAILED : LOAD_UNKNOWN_FORMAT;
}

// A file reader freed (its stream closed) however its scope ends.
struct ReaderHolder {
  FileReader *reader;
  ~ReaderHolder() { FreeFileReader(reader); }
};

void freeDrikList(Drik *driks) {
  while (driks) {
    Drik *next = driks->next;
    FreeDrik(driks);
    driks = next;
  }
}

// Thrown in a worker whose call is unwinding, to stop its reading early.
struct LoadCancelled {};

// One file of a LoadFiles call. Fields below `done` are the reader's until done is set, then the
// committer's; `messages` and `done` are shared under the call's lock.
struct FileLoad {
  const char *path;                    // the caller's path
  bool done = false;                   // the reader is finished with the file
  HeldWork held;                       // messages not said yet, and how the reading ended the run
  int kind = -1;                       // LOAD_FDC, LOAD_TRACE or a failure
  bool traceAtTurn = false;            // a trace file, to be read when its turn comes
  Drik *driks = nullptr;               // the file's Driks, newest first
  ExecErrorEntry *declared = nullptr;  // execution errors it declares, in order
  int32_t fdcTime = 0;                 // the file's modification time
};

// What one LoadFiles call shares between its threads.
struct Loading {
  Context *context;
  std::vector<FileLoad> files;
  std::mutex lock;
  std::condition_variable changed;    // a file is done, has messages, or the turn moved
  size_t turn = 0;                    // the file being committed (or whose turn comes next)
  size_t nextToRead = 0;              // the first file no reader has taken
  size_t window = 0;                  // files readers may take beyond the turn
  size_t stopAfter = SIZE_MAX;        // no file after this one is read: its reading ended the run
  bool cancelled = false;             // the call is unwinding: readers stop
  bool threaded = false;              // readers are worker threads
  Drik *dropped = nullptr;            // Driks the commits dropped, freed once readers are done
  ExecErrorEntry *refused = nullptr;  // declarations the commits refused, freed likewise
};

// The sink of a file being read: the calling thread reads only the file whose turn it is and says
// its messages at once; a worker keeps them with the file, waking the committer when it is the
// file's turn, and waits for that turn when a file ahead holds too many shown messages. Messages
// not shown (kind 0: running out of memory, which may come with a pool's lock held) never wait.
struct FileSink {
  Loading *loading;
  size_t index;
};

void fileSink(void *data, int kind, const char *id, const char *const *args) {
  auto *sink = static_cast<FileSink *>(data);
  Loading &l = *sink->loading;
  if (!l.threaded) {
    MessageSinkScope callback(nullptr, nullptr);
    SendMessage(kind, id, args);
    return;
  }
  std::unique_lock<std::mutex> lock(l.lock);
  FileLoad &file = l.files[sink->index];
  file.held.Keep(kind, id, args);
  if (l.turn == sink->index) {
    l.changed.notify_all();
    return;
  }
  if (kind != MSG_KIND_SHOWN) return;
  l.changed.wait(lock, [&] {
    return l.cancelled || l.turn == sink->index || file.held.messageBytes < kMessagesAhead;
  });
  if (l.cancelled) throw LoadCancelled{};
}

// The storage a reader works with: its own arena (adopted by the context's) and its table of
// recent entries of the context's pool. Kept by the context for its later calls.
ReaderSlot &readerSlot(Context *context, unsigned k) {
  auto &readerSlots = context->state->readers;
  while (readerSlots.size() <= k) {
    Arena *arena = NewArena();
    AdoptArena(context->arena, arena);
    PoolRecent *recent;
    {
      ArenaScope scope(arena);
      recent = CheckedNewArray<PoolRecent>(POOL_RECENT);
    }
    readerSlots.push_back({arena, recent});
  }
  return readerSlots[k];
}

int readTrace(Context *context, FileReader *reader, const char *path);

// Reads one file with the reader's storage: its kind, and for an FDC file its Driks. A trace file
// is read at once on the calling thread (its turn has come), else left for its turn. Runs with
// the file's sink and its endings held.
void readFile(Loading &l, FileLoad &file, const ReaderSlot &slot) {
  Context *context = l.context;
  ArenaScope arena(slot.arena);
  FileReader *reader = NewFileReader(file.path);
  ReaderHolder holder{reader};
  if (!reader->open(reader)) {
    file.kind = LOAD_CANNOT_OPEN;
    return;
  }
  file.kind = kindOfFile(reader);
  if (file.kind == LOAD_TRACE) {
    if (l.threaded) {
      file.traceAtTurn = true;
    } else {
      ArenaScope records(context->arena);
      file.kind = readTrace(context, reader, file.path);
    }
    return;
  }
  if (file.kind != LOAD_FDC) return;
  FdcReader fdc{};
  fdc.pool = context->pool;
  fdc.recent = slot.recent;
  fdc.arena = slot.arena;
  file.driks = ReadFdcFileWith(&fdc, reader, context->textCallback, 2, &file.declared);
  if (!file.driks) {
    file.kind = ReaderFailed(reader) ? LOAD_READ_FAILED : LOAD_FDC_FAILED;
    return;
  }
  file.fdcTime = static_cast<int32_t>(FileTime(file.path));
}

void readHeld(Loading &l, size_t index, const ReaderSlot &slot) {
  FileSink sink{&l, index};
  FileLoad &file = l.files[index];
  RunHeld(file.held, fileSink, &sink, [&] { readFile(l, file, slot); });
}

// A worker: takes the next file while it lies within the window and no earlier file ended the
// run, reads it, and marks it done.
void readFiles(Loading &l, const ReaderSlot &slot) {
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(l.lock);
      l.changed.wait(lock, [&] {
        return l.cancelled || l.nextToRead >= l.files.size() || l.nextToRead > l.stopAfter ||
               l.nextToRead < l.turn + l.window;
      });
      if (l.cancelled || l.nextToRead >= l.files.size() || l.nextToRead > l.stopAfter) return;
      index = l.nextToRead++;
    }
    readHeld(l, index, slot);
    std::lock_guard<std::mutex> lock(l.lock);
    FileLoad &file = l.files[index];
    file.done = true;
    if (file.held.Ended() && index < l.stopAfter) l.stopAfter = index;
    l.changed.notify_all();
  }
}

// Says the file's messages as they come until its reader is done with it.
void sayUntilDone(Loading &l, FileLoad &file) {
  if (!l.threaded) return;  // the calling thread read it and said them as they came
  for (bool done = false; !done;) {
    HeldWork batch;
    {
      std::unique_lock<std::mutex> lock(l.lock);
      l.changed.wait(lock, [&] { return file.done || !file.held.messages.empty(); });
      // Once the file is done no message comes: this batch is its last.
      batch.messages.swap(file.held.messages);
      file.held.messageBytes = 0;
      done = file.done;
    }
    batch.SayMessages();
  }
}

// Joins a file's Driks and declarations to the context, in the order of the paths.
int commitFdc(Loading &l, FileLoad &file) {
  Context *context = l.context;
  ExecErrorEntry *refused = AddDeclaredExecErrors(&context->declaredExecErrors, file.declared);
  file.declared = nullptr;
  PoolEntry *fdcPath = InternString(file.path, context->pool);
  Drik *last = nullptr;
  for (Drik *d = file.driks; d; d = d->next) {
    d->fdcPath = fdcPath;
    d->fdcTime = file.fdcTime;
    last = d;
  }
  Drik *driks = file.driks;
  file.driks = nullptr;
  auto &loaded = context->state->loaded;
  bool repeat = loaded.count({driks->sourceDir, driks->sourceName, driks->ft, driks->dc}) != 0;
  if (!repeat) {
    for (Drik *d = driks; d; d = d->next)
      loaded.insert({d->sourceDir, d->sourceName, d->ft, d->dc});
    if (context->lastDrik)
      context->lastDrik->next = driks;
    else
      context->firstDrik = driks;
    context->lastDrik = last;
  }
  // A worker's arena is its own while it reads: what is dropped waits for the end of the call.
  if (l.threaded) {
    if (repeat) {
      last->next = l.dropped;
      l.dropped = driks;
    }
    if (refused) {
      ExecErrorEntry *end = refused;
      while (end->next) end = end->next;
      end->next = l.refused;
      l.refused = refused;
    }
  } else {
    if (repeat) freeDrikList(driks);
    FreeExecErrorList(refused);
  }
  return LOAD_FDC;
}

// Reads a trace file whose first line has been read, on the calling thread, into the context.
int readTrace(Context *context, FileReader *reader, const char *path) {
  SetCurrentPool(context->pool);
  // The trace reader reads the first line again.
  reader->seek(reader, 0, SEEK_SET);
  Test *shared = context->firstTraceFile ? context->firstTraceFile->firstTest : nullptr;
  TraceFile *trace =
      context->traceTestMode == TRACE_TESTS_SEPARATE
          ? ReadTraceFileTests(reader, &context->reportedExecErrors, &context->countMode)
          : ReadTraceFile(reader, &context->reportedExecErrors, shared, &context->countMode);
  if (!trace) return ReaderFailed(reader) ? LOAD_READ_FAILED : LOAD_TRACE_FAILED;
  trace->path = Intern(path);
  trace->modificationTime = FileTime(path);
  if (context->lastTraceFile)
    context->lastTraceFile->next = trace;
  else
    context->firstTraceFile = trace;
  context->lastTraceFile = trace;
  return LOAD_TRACE;
}

// A trace file found by a worker, opened again when its turn comes.
int loadTraceAtTurn(Context *context, const char *path) {
  FileReader *reader = NewFileReader(path);
  ReaderHolder holder{reader};
  if (!reader->open(reader)) return LOAD_CANNOT_OPEN;
  int kind = kindOfFile(reader);
  if (kind != LOAD_TRACE) return kind;
  return readTrace(context, reader, path);
}

// Commits the file whose turn it is: its messages, its ending, then what it loaded.
int commit(Loading &l, FileLoad &file) {
  sayUntilDone(l, file);
  if (file.held.Ended()) file.held.End();
  if (file.traceAtTurn) return loadTraceAtTurn(l.context, file.path);
  return file.kind == LOAD_FDC ? commitFdc(l, file) : file.kind;
}

// Stops the readers and frees what the call dropped, however the call ends.
struct LoadingEnd {
  Loading &l;
  std::unique_ptr<WorkerThreads> &workers;
  ~LoadingEnd() {
    if (workers) {
      {
        std::lock_guard<std::mutex> lock(l.lock);
        l.cancelled = true;
        l.changed.notify_all();
      }
      workers->Join();
    }
    freeDrikList(l.dropped);
    FreeExecErrorList(l.refused);
    // Files read ahead of an ending are never committed.
    for (FileLoad &file : l.files) {
      freeDrikList(file.driks);
      FreeExecErrorList(file.declared);
    }
  }
};

}  // namespace

int ProbeFileKind(const char *path) {
  FileReader *reader = NewFileReader(path);
  ReaderHolder holder{reader};
  if (!reader->open(reader)) return LOAD_CANNOT_OPEN;
  return kindOfFile(reader);
}

void LoadFiles(Context *context, const char *const *paths, size_t count,
               const LoadObserver *observer) {
  if (!context) ReportInternalError("Null context");
  if (context->state->computed) ReportInternalError("Load after computation");
  ArenaScope scope(context->arena);
  SetCurrentPool(context->pool);
  Loading l;
  l.context = context;
  l.files.resize(count);
  for (size_t i = 0; i < count; ++i) l.files[i].path = paths[i];
  unsigned jobs = context->jobs < 1 ? 1 : context->jobs > MAX_JOBS ? MAX_JOBS : context->jobs;
  unsigned readers = count < jobs ? static_cast<unsigned>(count) : jobs;
  std::unique_ptr<WorkerThreads> workers;
  LoadingEnd end{l, workers};
  if (readers >= 2) {
    std::vector<ReaderSlot> readerSlots;
    for (unsigned k = 0; k < readers; ++k) readerSlots.push_back(readerSlot(context, k));
    l.threaded = true;
    l.window = readers * kReadAheadPerWorker;
    workers = std::make_unique<WorkerThreads>(
        readers, [&l, readerSlots](unsigned k) { readFiles(l, readerSlots[k]); });
    if (workers->Started() == 0) {
      workers.reset();
      l.threaded = false;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    {
      std::lock_guard<std::mutex> lock(l.lock);
      l.turn = i;
      l.changed.notify_all();
    }
    if (observer && observer->starting) observer->starting(observer->data, i, paths[i]);
    if (!l.threaded) readHeld(l, i, readerSlot(context, 0));
    int result = commit(l, l.files[i]);
    if (observer && observer->loaded) observer->loaded(observer->data, i, paths[i], result);
  }
}

namespace {

struct SingleResult {
  int result = LOAD_CANNOT_OPEN;
};

void keepResult(void *data, size_t, const char *, int result) {
  static_cast<SingleResult *>(data)->result = result;
}

}  // namespace

int LoadFile(Context *context, const char *path) {
  SingleResult single;
  LoadObserver observer{nullptr, keepResult, &single};
  LoadFiles(context, &path, 1, &observer);
  return single.result;
}
