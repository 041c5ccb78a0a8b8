// The context's choice of how trace files are read into tests: one shared test for every test
// header (the default), or one test per test header.
#include "message.h"
#include "vezodi.h"

void SetTraceTestMode(Context *context, uint8_t mode) {
  if (!context) ReportInternalError("Null context");
  if (mode != TRACE_TESTS_SHARED && mode != TRACE_TESTS_SEPARATE)
    ReportInternalError("Bad trace test mode");
  if (context->firstTraceFile) ReportInternalError("Trace test mode set after loading");
  context->traceTestMode = mode;
}
