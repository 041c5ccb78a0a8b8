// The run of tinctor-report: options, collection, the writers, the thresholds, the exit status.
#pragma once

// Runs the program with its arguments; returns the exit status (options.h).
int RunReport(int argc, char **argv);
