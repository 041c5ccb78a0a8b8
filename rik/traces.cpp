// The trace record reader: reads the records of one trace file from the trace scanner's tokens
// into the context's shared test, its execution-error list and its count mode.
#include "traces.h"

#include <string>

#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "traces_scanner.h"
#include "vezodi_io.h"

namespace {

// What the reader knows while it reads one file.
struct ReadState {
  FileReader *reader;                   // the file being read
  ExecErrorEntry **reportedExecErrors;  // the context's reported execution errors
  CountModeState *countMode;            // the context's count mode
  Test *test;                           // current test: the shared one, or the one this file made
  Test *createdTest;                    // the test this file made, or null (shared tests)
  bool separate;                        // every test header starts a test of its own
  Test *lastTest;                       // the last test of createdTest's list (separate tests)
  FilePart *part;                       // current file part, or null
  bool headerCounts;                    // the current test header has CO
  bool recordCounts;                    // the current part records counts
};

// Reports a syntax error at the scanner's position; the file fails.
bool syntaxError(const char *text) {
  // Input cut short by a failed read is no error of the file's text: the file fails as unread.
  if (!TraceInputFailed()) {
    std::string position = TracePosition();
    ReportError("VEZODI_MSG_SYNTAX_ERROR", "bad trace file:", text, position.c_str());
  }
  RaiseTraceErrorCount();
  return false;
}

// Reads the next token and requires it to be expected.
bool expect(int expected, const char *error) {
  return NextTraceToken() == expected || syntaxError(error);
}

// EI number newline: an execution error reported by the run.
bool readExecError(ReadState &state) {
  if (!expect(TRACE_NUMBER, "waiting for number after EI")) return false;
  uint32_t id = TraceNumber();
  if (!expect(TRACE_NEWLINE, "waiting for new-line after EI")) return false;
  ExecErrorEntry *entry = CheckedNew<ExecErrorEntry>();
  entry->id = static_cast<uint8_t>(id & 0xFF);
  entry->name = Intern(state.reader->path);
  entry->next = *state.reportedExecErrors;
  *state.reportedExecErrors = entry;
  return true;
}

// The count mode of the context: fixed by its first test header; a header that disagrees is
// told once per context.
void noteCountMode(CountModeState &mode, bool headerCounts) {
  if (!mode.known) {
    mode.known = 1;
    mode.countOriented = headerCounts;
  } else if (mode.countOriented != headerCounts && !mode.reported) {
    ReportError("VEZODI_MSG_NO_MORE_COUNT");
    mode.reported = 1;
  }
}

// A test of its own for the header on the given line: its name, or "path:line".
Test *newSeparateTest(ReadState &state, PoolEntry *name, uint32_t line) {
  if (!name) {
    std::string position = std::string(state.reader->path) + ":" + std::to_string(line);
    name = Intern(position.c_str());
  }
  Test *test = NewNamedTest(name);
  if (state.lastTest)
    state.lastTest->next = test;
  else
    state.createdTest = test;
  state.lastTest = test;
  return test;
}

// NT [string] [number [number]] newline, then an optional DT line and an optional CO line.
// On success *next is the token after the header, to be handled as the next record.
bool readTestHeader(ReadState &state, int *next) {
  uint32_t line = TraceLine();
  PoolEntry *name = nullptr;
  int token = NextTraceToken();
  if (token == TRACE_STRING) {
    name = TraceString();
    token = NextTraceToken();
  }
  if (token == TRACE_NUMBER) {
    token = NextTraceToken();
    if (token == TRACE_NUMBER) token = NextTraceToken();
  }
  if (token != TRACE_NEWLINE) return syntaxError("waiting for new-line after NT");
  token = NextTraceToken();
  if (token == TRACE_DT) {
    token = NextTraceToken();
    if (token != TRACE_STRING && token != TRACE_NUMBER) return syntaxError("bad DT line");
    if (!expect(TRACE_NEWLINE, "waiting for new-line after DT")) return false;
    token = NextTraceToken();
  }
  bool counts = false;
  if (token == TRACE_CO) {
    counts = true;
    if (!expect(TRACE_NEWLINE, "waiting for new-line after CO")) return false;
    token = NextTraceToken();
  }
  state.headerCounts = counts;
  noteCountMode(*state.countMode, counts);
  if (state.separate) {
    state.test = newSeparateTest(state, name, line);
  } else if (!state.test) {
    state.test = state.createdTest = NewTest();
  }
  state.part = nullptr;
  *next = token;
  return true;
}

// FT number newline DC number newline: makes the part with these keys current.
bool readPartHeader(ReadState &state) {
  if (!state.test) return syntaxError("No current test");
  if (!expect(TRACE_NUMBER, "waiting for number after FT")) return false;
  uint32_t ft = TraceNumber();
  if (!expect(TRACE_NEWLINE, "waiting for new-line after FT")) return false;
  if (!expect(TRACE_DC, "waiting for DC after FT")) return false;
  if (!expect(TRACE_NUMBER, "waiting for number after DC")) return false;
  uint32_t dc = TraceNumber();
  if (!expect(TRACE_NEWLINE, "waiting for new-line after DC")) return false;
  FilePart *part = FindFilePart(state.test, ft, dc);
  if (!part) part = AddFilePart(state.test, ft, dc, state.headerCounts);
  // A part that holds flags keeps them; counts continue only under a counting header.
  if (part->countOriented && !state.headerCounts) ConvertPartToFlags(part);
  state.recordCounts = part->countOriented;
  state.part = part;
  return true;
}

// TP/TA/TB/TE index [count] newline: a coverage point of the current part was reached.
bool readHit(ReadState &state, int hitClass) {
  if (!state.test) return syntaxError("no current test");
  if (!state.part) return syntaxError("no current file-part");
  if (!expect(TRACE_NUMBER, "waiting for number after T*")) return false;
  uint32_t index = TraceNumber();
  if (index >= MAX_POINT_INDEX) return syntaxError("point index too large");
  uint32_t count = 1;
  int token = NextTraceToken();
  if (token == TRACE_NUMBER) {
    if (!state.headerCounts) return syntaxError("waiting for new-line instead of number after T*");
    count = TraceNumber();
    token = NextTraceToken();
  } else if (state.recordCounts) {
    // A hit without a count makes the whole part a set of flags, from now on.
    ConvertPartToFlags(state.part);
    state.recordCounts = false;
  }
  if (token != TRACE_NEWLINE) return syntaxError("waiting for new-line after T*");
  if (state.recordCounts)
    AddHitCount(state.part, hitClass, index, count);
  else
    SetHitFlag(state.part, hitClass, index);
  return true;
}

// Reads records until the end of input; false as soon as one is wrong.
bool readRecords(ReadState &state) {
  int token = NextTraceToken();
  for (;;) {
    switch (token) {
      case TRACE_END:
        return TraceErrorCount() == 0;
      case TRACE_NEWLINE:
        break;
      case TRACE_EI:
        if (!readExecError(state)) return false;
        break;
      case TRACE_NT:
        if (!readTestHeader(state, &token)) return false;
        continue;
      case TRACE_FT:
        if (!readPartHeader(state)) return false;
        break;
      case TRACE_TP:
      case TRACE_TA:
      case TRACE_TB:
      case TRACE_TE:
        if (!readHit(state, token - TRACE_TP)) return false;
        break;
      default:
        return syntaxError("unknown construction");
    }
    token = NextTraceToken();
  }
}

// Reads the file into the state's tests; a new trace file holding the tests the file made, or
// null.
TraceFile *readTraceFile(ReadState &state) {
  ResetTraceScanner(state.reader);
  bool ok = readRecords(state) && !ReaderFailed(state.reader);
  ReleaseTraceScanner();
  if (!ok || !state.test) {
    while (Test *test = state.createdTest) {
      state.createdTest = test->next;
      FreeTest(test);
    }
    return nullptr;
  }
  TraceFile *traceFile = CheckedNew<TraceFile>();
  traceFile->firstTest = state.createdTest;
  for (Test *test = state.createdTest; test; test = test->next) test->traceFile = traceFile;
  return traceFile;
}

}  // namespace

TraceFile *ReadTraceFile(FileReader *reader, ExecErrorEntry **reportedExecErrors, Test *sharedTest,
                         CountModeState *countMode) {
  if (!reader || !reportedExecErrors || !countMode)
    ReportInternalError("Null argument in ReadTraceFile()");
  ReadState state{};
  state.reader = reader;
  state.reportedExecErrors = reportedExecErrors;
  state.countMode = countMode;
  state.test = sharedTest;
  return readTraceFile(state);
}

TraceFile *ReadTraceFileTests(FileReader *reader, ExecErrorEntry **reportedExecErrors,
                              CountModeState *countMode) {
  if (!reader || !reportedExecErrors || !countMode)
    ReportInternalError("Null argument in ReadTraceFileTests()");
  ReadState state{};
  state.reader = reader;
  state.reportedExecErrors = reportedExecErrors;
  state.countMode = countMode;
  state.separate = true;
  return readTraceFile(state);
}
