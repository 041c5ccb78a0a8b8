// The driver's catalogue of library message ids and the message callback through which the
// library's messages reach the console.
#pragma once

#include <QString>

// The translated text for a library message id, or a null string for an unknown id.
QString CatalogueText(const char *id);

// Shows kind-2 messages with a known id as "Tinctor: " and the filled text, then a line end, on
// standard output. Of the kind-0 messages it shows the two that end the run, running out of
// memory (VEZODI_MSG_NO_MEMORY_LEFT) and a scanner failure (VEZODI_MSG_FATAL_ERROR), the same
// way on standard error; drops everything else. Returns 1.
int DriverMessageCallback(int kind, const char *id, const char *const *args);

// Translates and fills beforehand what DriverMessageCallback shows when the run ends, so that
// showing it takes no memory. Called once the catalogue is loaded.
void PrepareDriverMessages();
