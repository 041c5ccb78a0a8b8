// The HTML page of one file: its coverage, its elements and its annotated listing.
#pragma once

#include <cstddef>

#include "listing.h"
#include "model.h"
#include "output.h"

// Writes the page of model.files[index] with its listing to out.
bool WriteFilePage(OutputFile &out, const ReportModel &model, size_t index,
                   const FileListing &listing);
