// Message sending for the coverage library: every message leaves through one callback that the
// host tool installs, as an id plus a null-ended array of C-string arguments. The callback is
// called on the thread that called the library; a worker thread's messages go to the sink its
// work set up (MessageSinkScope), which keeps them for that thread.
#pragma once

// Kinds of a message: the host shows kind 2 and drops kind 0.
constexpr int MSG_KIND_SHOWN = 2;
constexpr int MSG_KIND_NOTICE = 0;

// Receives one message: its kind, its id ("VEZODI_MSG_..."), and its arguments, an array of C
// strings ended by a null entry (read only for kind 2). The result is ignored.
using MessageCallback = int (*)(int kind, const char *id, const char *const *args);

// Installs the callback; a later call replaces it. Null removes it.
void SetMessageCallback(MessageCallback callback);

// Sends a message with the given kind: to this thread's sink when it has one, else to the
// callback. Without either the id alone goes to standard error.
void SendMessage(int kind, const char *id, const char *const *args);

// Takes the messages of one thread in place of the callback: data is the sink's own, args are
// valid for the call only.
using MessageSink = void (*)(void *data, int kind, const char *id, const char *const *args);

// Makes this thread's messages go to the sink for the life of the scope, then to what took them
// before.
class MessageSinkScope {
 public:
  MessageSinkScope(MessageSink sink, void *data);
  ~MessageSinkScope();
  MessageSinkScope(const MessageSinkScope &) = delete;
  MessageSinkScope &operator=(const MessageSinkScope &) = delete;

 private:
  MessageSink previousSink_;
  void *previousData_;
};

// Sends a message of kind 2 (shown) or 0 (not shown), with any number of C-string arguments.
template <typename... Args>
void ReportError(const char *id, Args... args) {
  const char *list[] = {args..., nullptr};
  SendMessage(MSG_KIND_SHOWN, id, list);
}
template <typename... Args>
void ReportNotice(const char *id, Args... args) {
  const char *list[] = {args..., nullptr};
  SendMessage(MSG_KIND_NOTICE, id, list);
}

// The text that names a bad input character in a lexical-error message, written into buffer:
// printable ASCII as itself, NUL as \0, any other byte (a control byte, 0x7F, 0x80 to 0xFF) as
// \xHH with two upper-case hexadecimal digits, so that the message stays valid text whatever the
// input's encoding. Returns buffer.
const char *ShownCharacter(char c, char buffer[5]);

// Ends the process with exit status 7, whatever the code (9 for internal errors and memory
// exhaustion, 7 for scanner failures: the code is informative only). On a thread that holds its
// endings (EndingHold, machine.h) the ending is kept there instead.
[[noreturn]] void AbortRun(int code);

// The library's convention for a failed check: VEZODI_MSG_INTERNAL_ERROR with the text, then
// AbortRun(9).
[[noreturn]] void ReportInternalError(const char *text);

// Test-build hook: when set, AbortRun calls it instead of ending the process. The hook must not
// return (it may throw or longjmp). Product code never sets it.
using AbortHook = void (*)(int code);
void SetAbortHookForTesting(AbortHook hook);
