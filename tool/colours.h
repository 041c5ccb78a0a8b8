// The colour scheme of the colour file: 24 colour components as text (eight RGB triples) with
// built-in defaults, overwritten line by line from a default colours file.
#pragma once

#include <cstdint>

// Number of entries of the colour table: triple k is entries 3k, 3k+1, 3k+2 (red, green, blue).
constexpr int kColourEntries = 24;

// The text of entry i (0-23) of the colour table.
const char *ColourEntry(int i);

// Whether reading a colours file prints its failure.
enum class ColourRead : uint8_t {
  PrintFailure,  // "malformed color file : %1 !\n" on standard output
  Silent,        // nothing printed; the caller tells the user
};

// Reads a default colours file: the n-th line (from 0) replaces entry n with the text from the
// line's second character on, cut before the first later character below '0' or above 127.
// Returns 1 on success; 0 (after printing "malformed color file : %1 !\n" unless Silent) when the
// file cannot be opened, has a 25th line, or has a line without a second character.
int ReadColourFile(const char *path, ColourRead mode = ColourRead::PrintFailure);

// Puts the built-in defaults back (for tests).
void ResetColourTable();
