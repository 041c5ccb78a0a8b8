// The HTML index page: inputs, totals, classes, warnings, tests, where to test next, files.
#pragma once

#include "model.h"
#include "output.h"

// Writes the index page of the model to out.
bool WriteIndexPage(OutputFile &out, const ReportModel &model);
