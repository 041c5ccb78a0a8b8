// Message sending and the abort hook: one process-wide callback slot, messages as an id plus a
// null-ended argument array, and AbortRun, the library's only way to end the run.
#include "message.h"

#include <cstdio>
#include <cstdlib>

namespace {
MessageCallback gCallback = nullptr;
AbortHook gAbortHook = nullptr;
}  // namespace

void SetMessageCallback(MessageCallback callback) { gCallback = callback; }

void SendMessage(int kind, const char *id, const char *const *args) {
  static const char *const kNoArgs[] = {nullptr};
  if (gCallback) {
    gCallback(kind, id, args ? args : kNoArgs);
    return;
  }
  std::fprintf(stderr, "%s\n", id);
}

void AbortRun(int code) {
  if (gAbortHook) gAbortHook(code);
  // Output written so far must reach its files: exit() flushes the C streams.
  std::exit(7);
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
