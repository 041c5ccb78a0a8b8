// The reviewed and modified lists: capsules with the elements a user marked, read from list
// files (which may take marks back and are then rewritten), and the two questions the report asks.
#pragma once

#include <cstdint>

// Kinds of a list entry.
constexpr uint8_t LIST_REVIEWED = 1;
constexpr uint8_t LIST_MODIFIED = 2;

// One marked element of a capsule.
struct ListEntry {
  char *name;       // element name, heap copy (everything after the first comma, line end cut)
  uint8_t kind;     // LIST_REVIEWED or LIST_MODIFIED
  ListEntry *next;  // next entry of the capsule (entries stand newest first)
};

// One capsule named by the lists; one list of capsules serves both kinds, newest first.
struct ListCapsule {
  char *name;          // capsule name, heap copy
  ListEntry *entries;  // its entries, newest first
  ListCapsule *next;   // next capsule of the list
};

// What reading a list file does besides filling the lists.
enum class ListRead : uint8_t {
  PrintAndRewrite,  // prints the summary line and rewrites a file with take-back lines
  ReadOnly,         // prints nothing and never writes the file
};

// Reads one list file with the given kind into the lists. PrintAndRewrite prints its summary
// line and rewrites the file when it holds take-back lines (left as it was, with "Unable to
// Write", when that fails); after a read error it prints "Unable to Read" instead and neither
// sums up nor rewrites. A file that cannot be opened changes nothing. Returns whether the file
// was opened and read to its end.
bool ReadListFile(const char *path, uint8_t kind, ListRead mode = ListRead::PrintAndRewrite);

// The first capsule of the lists with that name, or null.
ListCapsule *FindListCapsule(const char *name);

// The kind of the newest entry with that element name in the capsule, or 0.
uint8_t ListKindOf(const char *capsule, const char *element);

// Whether the lists hold at least one capsule (the trace-format files are then created).
bool ListsInUse();

// The head of the capsule list (newest first).
ListCapsule *FirstListCapsule();

// Empties the lists (for tests).
void ClearLists();
