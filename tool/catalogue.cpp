// Library message ids, their English texts and translator comments, looked up in a fixed
// order, and the callback that prints the shown ones.
#include "catalogue.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "message.h"
#include "textio.h"

namespace {

struct CatalogueRow {
  const char *id;       // message id sent by the library
  const char *text;     // English source text
  const char *comment;  // translator comment; null for none
};

const CatalogueRow kCatalogue[] = {
    {"VEZODI_MSG_SOURCE_CHANGED",
     "Source file %1 appears to have changed since instrumentation time", "%1 is a file name"},
    {"VEZODI_MSG_SOURCE_OLDER",
     "Source file %1 appears to be older than the one used at instrumentation time",
     "%1 is a file name"},
    {"VEZODI_MSG_SYNTAX_ERROR", "While analyzing, %1 %2 %3",
     "%1 %2 %3 are elements beeing analyzed"},
    {"VEZODI_MSG_LEXICAL_ERROR", "Lexical error: %1 %2 %3",
     "%1 %2 %3 are elements beeing analyzed"},
    {"VEZODI_MSG_INTERNAL_ERROR", "Internal error: %1", "%1 is the name of an error"},
    {"VEZODI_MSG_FATAL_ERROR", "Fatal error: %1", "%1 is the name of an error"},
    {"VEZODI_MSG_FATAL_ERROR2", "Fatal error: %1 %2",
     "%1 is the name of an error, %2 a parameter implied in the failure"},
    {"VEZODI_MSG_NO_MEMORY_LEFT", "No memory left, close some applications and restart",
     "Not enought memory error message"},
    {"VEZODI_MSG_EXEC_ERROR", "Error during execution time: \"%1\" in traces file %2",
     "%1 is the name of a function, %2 the name of a file"},
    {"VEZODI_MSG_NO_MORE_COUNT",
     "Info: some coverage traces are count-oriented and others not, count is ignored", nullptr},
    {"VEZODI_MSG_FDC_REDUNDANT",
     "Info: some fdc files are redundant with some others; they are ignored", nullptr},
    {"VEZODI_MSG_TRACE_ID_NOT_FOUND", "VEZODI_MSG_TRACE_ID_NOT_FOUND", nullptr},
};

constexpr const char *kCatalogueContext = "Error message for the Tinctor tool";

// The two messages that end a run, shown on standard error. They are made ready beforehand:
// running out of memory must not need memory to be told.
struct EndingMessages {
  bool ready = false;
  std::string noMemory;     // the whole line, local 8-bit
  std::string fatalBefore;  // the fatal-error line up to its argument
  std::string fatalAfter;   // and after it, line end included
};
EndingMessages gEnding;

// "Tinctor: " and the filled catalogue text of id, local 8-bit, with its line end.
std::string shownLine(const char *id, const QStringList &values) {
  return std::string(kToolName) + ": " + Local8(FillArgs(CatalogueText(id), values)) + "\n";
}

void writeError(const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace

void PrepareDriverMessages() {
  gEnding.noMemory = shownLine("VEZODI_MSG_NO_MEMORY_LEFT", {});
  // The argument's place is found by filling it with a mark that no translation holds.
  const QString mark = QStringLiteral("\x01");
  std::string fatal = shownLine("VEZODI_MSG_FATAL_ERROR", {mark});
  size_t at = fatal.find('\x01');
  gEnding.fatalBefore = at == std::string::npos ? fatal : fatal.substr(0, at);
  gEnding.fatalAfter = at == std::string::npos ? std::string() : fatal.substr(at + 1);
  gEnding.ready = true;
}

QString CatalogueText(const char *id) {
  if (!id) return QString();
  for (const CatalogueRow &row : kCatalogue)
    if (std::strcmp(row.id, id) == 0) return Tr(kCatalogueContext, row.text, row.comment);
  return QString();
}

int DriverMessageCallback(int kind, const char *id, const char *const *args) {
  if (kind != MSG_KIND_SHOWN) {
    // Memory exhausted or a scanner failure: the run ends (status 7) right after this message,
    // which must not look like a run that found seven files.
    if (!id) return 1;
    if (std::strcmp(id, "VEZODI_MSG_NO_MEMORY_LEFT") == 0) {
      std::fflush(stdout);
      writeError(gEnding.ready ? gEnding.noMemory : shownLine(id, {}));
    } else if (std::strcmp(id, "VEZODI_MSG_FATAL_ERROR") == 0) {
      const char *what = args && args[0] ? args[0] : "";
      std::fflush(stdout);
      if (gEnding.ready)
        writeError(gEnding.fatalBefore + what + gEnding.fatalAfter);
      else
        writeError(shownLine(id, {QString::fromUtf8(what)}));
    }
    return 1;
  }
  QString text = CatalogueText(id);
  if (text.isNull()) return 1;
  QStringList values;
  for (const char *const *a = args; a && *a; ++a)
    values << QString::fromUtf8(*a);  // library texts are UTF-8
  std::printf("%s: ", kToolName);
  PrintText(FillArgs(text, values));
  std::printf("\n");
  return 1;
}
