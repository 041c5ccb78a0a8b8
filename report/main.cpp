// Entry point of the tinctor-report program: the whole run lives in run.cpp.
#include "run.h"

int main(int argc, char **argv) { return RunReport(argc, argv); }
