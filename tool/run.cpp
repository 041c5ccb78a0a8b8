#include "run.h"
int RunTinctor(int, char **) { return 0; }
