// Worker threads of one operation, made with pthreads for the size of their stack, and the
// keeping of what work on them said and how it ended.
#include "workers.h"

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// The stack a worker gets: the walks over the model recurse once per nesting level, as on the
// main thread, whose stack the soft limit gives (8 MiB by default).
size_t workerStackSize() {
  constexpr size_t kLeast = size_t{8} << 20;
  constexpr size_t kMost = size_t{1} << 30;
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kLeast;
  size_t size = static_cast<size_t>(limit.rlim_cur);
  return size < kLeast ? kLeast : size > kMost ? kMost : size;
}

}  // namespace

void HeldWork::Keep(int kind, const char *id, const char *const *args) {
  // kind, id and every argument, each ended by a zero byte; a null id is kept as empty.
  std::string packed(1, static_cast<char>(kind));
  packed += id ? id : "";
  packed += '\0';
  for (const char *const *a = args; a && *a; ++a) {
    packed += *a;
    packed += '\0';
  }
  messageBytes += packed.size();
  messages.push_back(std::move(packed));
}

void HeldWork::SayMessages() {
  std::vector<std::string> said;
  said.swap(messages);
  messageBytes = 0;
  std::vector<const char *> args;
  for (const std::string &packed : said) {
    const char *p = packed.data() + 1;
    const char *end = packed.data() + packed.size();
    const char *id = p;
    p += std::strlen(p) + 1;
    args.clear();
    for (; p < end; p += std::strlen(p) + 1) args.push_back(p);
    args.push_back(nullptr);
    SendMessage(static_cast<unsigned char>(packed[0]), id, args.data());
  }
}

void HeldWork::End() const {
  if (error) std::rethrow_exception(error);
  EndRunAs(ending);
}

void KeepInHeldWork(void *held, int kind, const char *id, const char *const *args) {
  static_cast<HeldWork *>(held)->Keep(kind, id, args);
}

bool RunHeld(HeldWork &held, MessageSink sink, void *data, const std::function<void()> &body) {
  MessageSinkScope messages(sink, data);
  EndingHold hold;
  try {
    body();
    return true;
  } catch (const HeldEnding &) {
    held.ending = hold.ending();
  } catch (...) {
    held.error = std::current_exception();
  }
  return false;
}

struct WorkerThreads::Thread {
  pthread_t id;                               // the thread
  bool started;                               // pthread_create succeeded
  const std::function<void(unsigned)> *body;  // what it runs
  unsigned index;                             // its k
};

namespace {

void *runWorker(void *arg) {
  auto *t = static_cast<WorkerThreads::Thread *>(arg);
  (*t->body)(t->index);
  CountWorkerThread(-1);
  return nullptr;
}

}  // namespace

WorkerThreads::WorkerThreads(unsigned count, std::function<void(unsigned)> body)
    : body_(std::move(body)) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, workerStackSize());
  for (unsigned k = 0; k < count; ++k) {
    Thread *t = new Thread{pthread_t{}, false, &body_, k};
    CountWorkerThread(+1);
    t->started = pthread_create(&t->id, &attr, runWorker, t) == 0;
    if (!t->started) {
      // The system has no more threads to give: the ones made so far do the work.
      CountWorkerThread(-1);
      delete t;
      break;
    }
    threads_.push_back(t);
  }
  pthread_attr_destroy(&attr);
}

WorkerThreads::~WorkerThreads() { Join(); }

unsigned WorkerThreads::Started() const { return static_cast<unsigned>(threads_.size()); }

void WorkerThreads::Join() {
  for (Thread *t : threads_) {
    pthread_join(t->id, nullptr);
    delete t;
  }
  threads_.clear();
}

void RunTasks(unsigned jobs, size_t count, const std::function<void(size_t, unsigned)> &task) {
  if (jobs > MAX_JOBS) jobs = MAX_JOBS;
  if (jobs > count) jobs = static_cast<unsigned>(count);
  std::atomic<size_t> next{0};
  auto work = [&](unsigned slot) {
    for (size_t i; (i = next.fetch_add(1)) < count;) task(i, slot);
  };
  if (jobs <= 1) {
    work(0);
    return;
  }
  WorkerThreads helpers(jobs - 1, [&](unsigned k) { work(k + 1); });
  work(0);
  helpers.Join();
}

void RunInOrder(unsigned jobs, size_t count, size_t ahead,
                const std::function<void(size_t)> &produce,
                const std::function<void(size_t)> &consume) {
  if (jobs > MAX_JOBS) jobs = MAX_JOBS;
  if (jobs <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      produce(i);
      consume(i);
    }
    return;
  }
  if (ahead < 1) ahead = 1;
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;  // an item is done, the window moved, or the call ends
    std::vector<char> done;           // per item: produce(i) has returned
    size_t next = 0;                  // the first item no thread has taken
    size_t consuming = 0;             // the next item to consume
    bool stopped = false;             // the call is ending: take no more items
  } shared;
  shared.done.assign(count, 0);
  // Takes the next item within the window, or returns false when none may be taken (now).
  auto take = [&](size_t *item) {
    if (shared.stopped || shared.next >= count || shared.next > shared.consuming + ahead)
      return false;
    *item = shared.next++;
    return true;
  };
  auto finish = [&](size_t item) {
    std::lock_guard<std::mutex> lock(shared.lock);
    shared.done[item] = 1;
    shared.changed.notify_all();
  };
  WorkerThreads helpers(jobs - 1, [&](unsigned) {
    for (;;) {
      size_t item;
      {
        std::unique_lock<std::mutex> lock(shared.lock);
        shared.changed.wait(lock, [&] {
          return shared.stopped || shared.next >= count || shared.next <= shared.consuming + ahead;
        });
        if (!take(&item)) return;
      }
      produce(item);
      finish(item);
    }
  });
  // However the calling thread leaves (consume may throw), the helpers stop and are joined.
  struct Stop {
    Shared &shared;
    WorkerThreads &helpers;
    ~Stop() {
      {
        std::lock_guard<std::mutex> lock(shared.lock);
        shared.stopped = true;
        shared.changed.notify_all();
      }
      helpers.Join();
    }
  } stop{shared, helpers};
  for (size_t c = 0; c < count; ++c) {
    for (;;) {
      size_t item;
      {
        std::unique_lock<std::mutex> lock(shared.lock);
        if (shared.done[c]) break;
        // The calling thread makes items too while the one it waits for is being made.
        if (!take(&item)) {
          shared.changed.wait(lock, [&] {
            return shared.done[c] ||
                   (shared.next < count && shared.next <= shared.consuming + ahead);
          });
          continue;
        }
      }
      produce(item);
      finish(item);
    }
    consume(c);
    std::lock_guard<std::mutex> lock(shared.lock);
    shared.consuming = c + 1;
    shared.changed.notify_all();
  }
}
