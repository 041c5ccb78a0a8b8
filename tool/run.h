// The run of the tinctor program: translations, command line, colour file, FDC directory scan,
// sync file and exit status, with the analysis operations called at fixed points.
#pragma once

int RunTinctor(int argc, char **argv);
