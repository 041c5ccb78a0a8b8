// The library's worker threads: a few threads made for one operation (reading files, bringing
// Driks up to date) and joined before it returns, and what the work done on them said and how it
// ended, kept for the thread that called the library.
//
// The calling thread alone talks to the host: a worker's messages and its ending (AbortRun, a
// banner, running out of memory) are held in a HeldWork while it runs, and the calling thread
// says and ends them at the point of its own order where a run on one thread would have met
// them, so that what the host sees does not depend on the number of threads.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "machine.h"
#include "message.h"

// The most threads an operation uses; more asked for are taken as this many.
constexpr unsigned MAX_JOBS = 1024;

// What one piece of work said and how it ended.
struct HeldWork {
  std::vector<std::string> messages;  // messages not said yet, in order, each as Keep packs it
  size_t messageBytes = 0;            // bytes of messages
  RunEnding ending;                   // how the work ended the run; kind 0 when it did not
  std::exception_ptr error;           // any other exception the work threw; null when none

  // Keeps a message (a copy of its id and arguments).
  void Keep(int kind, const char *id, const char *const *args);
  // Sends the messages kept, in order, through SendMessage, and forgets them.
  void SayMessages();
  // Whether the work ended the run or threw.
  bool Ended() const { return ending.kind != 0 || error; }
  // Ends the run as the work did (EndRunAs), or throws its exception again. Only when Ended().
  [[noreturn]] void End() const;
};

// A message sink that keeps every message in the HeldWork its data points at.
void KeepInHeldWork(void *held, int kind, const char *id, const char *const *args);

// Runs body on this thread with its messages going to sink (with data) and its endings held:
// an ending or another exception thrown by body is kept in held, and body's unwinding stops here.
// Returns whether body ran to its end.
bool RunHeld(HeldWork &held, MessageSink sink, void *data, const std::function<void()> &body);

// The threads of one operation: each runs body(k), k from 0 to count - 1, with a stack as large as
// the main thread's (8 MiB at least). When the system gives fewer threads, the first Started()
// run. The destructor joins them. body must not throw.
class WorkerThreads {
 public:
  WorkerThreads(unsigned count, std::function<void(unsigned)> body);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads &) = delete;
  WorkerThreads &operator=(const WorkerThreads &) = delete;
  // How many threads run (or ran).
  unsigned Started() const;
  // Waits for every thread to end; later calls do nothing.
  void Join();

  struct Thread;  // one thread and what it runs

 private:
  std::vector<Thread *> threads_;
  std::function<void(unsigned)> body_;
};

// Runs task(i, slot) for every i from 0 to count - 1 on up to jobs threads, the calling thread
// being one of them (slot 0; the others 1, 2, ...); returns once every task is done. Tasks are
// taken in ascending order as threads become free. A task must not throw.
void RunTasks(unsigned jobs, size_t count, const std::function<void(size_t, unsigned)> &task);

// Runs produce(i) for every i from 0 to count - 1 on up to jobs threads, the calling thread among
// them, and consume(i) on the calling thread in ascending order, each as soon as produce(i) is
// done, so that what the items make can be written in order while later ones are made. At most
// ahead items (at least 1) are produced beyond the next one to consume. With one job, produce(i)
// then consume(i) for each i in turn, on the calling thread alone. produce must not throw;
// consume may end the run or throw, and the threads are then stopped and joined.
void RunInOrder(unsigned jobs, size_t count, size_t ahead,
                const std::function<void(size_t)> &produce,
                const std::function<void(size_t)> &consume);
