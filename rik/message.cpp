// Message sending and the abort hook: one process-wide callback slot, a sink per thread, messages
// as an id plus a null-ended argument array, and AbortRun, the library's only way to end the run.
#include "message.h"

#include <cstdio>
#include <cstdlib>

#include "machine.h"

namespace {
MessageCallback gCallback = nullptr;  // set by the host before any worker thread starts
AbortHook gAbortHook = nullptr;
thread_local MessageSink tSink = nullptr;  // this thread's sink, or null for the callback
thread_local void *tSinkData = nullptr;
}  // namespace

void SetMessageCallback(MessageCallback callback) { gCallback = callback; }

MessageSinkScope::MessageSinkScope(MessageSink sink, void *data)
    : previousSink_(tSink), previousData_(tSinkData) {
  tSink = sink;
  tSinkData = data;
}

MessageSinkScope::~MessageSinkScope() {
  tSink = previousSink_;
  tSinkData = previousData_;
}

void SendMessage(int kind, const char *id, const char *const *args) {
  static const char *const kNoArgs[] = {nullptr};
  if (tSink) {
    tSink(tSinkData, kind, id, args ? args : kNoArgs);
    return;
  }
  if (gCallback) {
    gCallback(kind, id, args ? args : kNoArgs);
    return;
  }
  std::fprintf(stderr, "%s\n", id);
}

void AbortRun(int code) {
  RunEnding ending;
  ending.kind = ENDING_ABORT;
  ending.code = code;
  HoldEnding(std::move(ending));
  if (gAbortHook) gAbortHook(code);
  EndProcess(7);
}

void ReportInternalError(const char *text) {
  ReportError("VEZODI_MSG_INTERNAL_ERROR", text);
  AbortRun(9);
}

void SetAbortHookForTesting(AbortHook hook) { gAbortHook = hook; }

const char *ShownCharacter(char c, char buffer[5]) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) {
    buffer[0] = c;
    buffer[1] = '\0';
  } else if (u == 0) {
    std::snprintf(buffer, 5, "\\0");
  } else {
    std::snprintf(buffer, 5, "\\x%02X", u);
  }
  return buffer;
}
