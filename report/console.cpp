// Standard-error output of the report: one prefix for every line, a progress line that other
// lines clear first, and the quiet switch.
#include "console.h"

#include <unistd.h>

#include <cstdio>

const char *const kReportName = "tinctor-report";

namespace {

bool gQuiet = false;
bool gProgressShown = false;  // a progress line is on the terminal
size_t gLastShown = 0;        // the n of the progress line shown last

void clearProgress() {
  if (!gProgressShown) return;
  std::fputs("\r\033[K", stderr);
  gProgressShown = false;
}

void say(const char *kind, const std::string &text) {
  clearProgress();
  std::fprintf(stderr, "%s: %s%s\n", kReportName, kind, text.c_str());
}

}  // namespace

void SetQuiet(bool quiet) { gQuiet = quiet; }
bool IsQuiet() { return gQuiet; }

void SayError(const std::string &text) { say("error: ", text); }

void SayWarning(const std::string &text) {
  if (!gQuiet) say("warning: ", text);
}

void SayNote(const std::string &text) {
  if (!gQuiet) say("", text);
}

void ShowProgress(const char *what, size_t n, size_t total) {
  static const bool terminal = isatty(STDERR_FILENO) == 1;
  if (gQuiet || !terminal || total == 0) return;
  size_t step = total / 100 + 1;
  if (gProgressShown && n != total && n < gLastShown + step) return;
  gLastShown = n;
  std::fprintf(stderr, "\r%s: %s %zu/%zu\033[K", kReportName, what, n, total);
  std::fflush(stderr);
  gProgressShown = true;
}

void EndProgress() {
  clearProgress();
  gLastShown = 0;
}
