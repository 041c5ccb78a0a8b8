// Entry point of the tinctor program: the whole run lives in run.cpp.
#include "run.h"

int main(int argc, char **argv) { return RunTinctor(argc, argv); }
