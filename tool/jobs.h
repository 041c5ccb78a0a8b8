// The number of threads the programs give the library: TINCTOR_JOBS, or every core the process
// may run on.
#pragma once

// TINCTOR_JOBS when it is a whole number from 1 on (written in decimal digits only; larger than
// the library's MAX_JOBS counts as MAX_JOBS); otherwise, unset or not such a number, the number
// of cores the process may run on. *valid, when given, tells whether a set TINCTOR_JOBS was
// such a number (true when it is unset).
unsigned JobsFromEnvironment(bool *valid = nullptr);

// The number of cores the process may run on (its CPU affinity), at least 1.
unsigned AvailableCores();
