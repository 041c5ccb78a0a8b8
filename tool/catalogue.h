// The driver's catalogue of library message ids and the message callback through which the
// library's messages reach the console.
#pragma once

#include <QString>

// The translated text for a library message id, or a null string for an unknown id.
QString CatalogueText(const char *id);

// Shows kind-2 messages with a known id as "Tinctor: " and the filled text, then a line end, on
// standard output; drops everything else. Returns 1.
int DriverMessageCallback(int kind, const char *id, const char *const *args);
