// Views of a context: numbered selections of coverage types and tests under which counts are
// computed, the view manager that hands out their indexes, and the selection-array helpers.
//
// A coverage type or a test carries one selection byte per view index. Arrays are made with
// maxIndex + 1 bytes and, while a MakeView that raised maxIndex (by one) is running, extended by
// that one byte; so every array always has maxIndex + 1 bytes.
#pragma once

#include <cstdint>

// One open view.
struct View {
  uint16_t index;      // the view's index into the selection arrays
  View *next;          // next open view, in ascending index order
  uint8_t countsOnly;  // 1: a file's listing is coloured only when its texts are asked for
};

// The views of a context (embedded in it).
struct ViewGest {
  View *views;       // the open views, in ascending index order; owned
  int16_t maxIndex;  // highest index ever given out; -1 at creation
  uint8_t grown;     // 1 only while the MakeView that raised maxIndex extends the arrays
};

// No views, maxIndex -1, grown 0.
void InitViewGest(ViewGest *views);
// A zeroed array of maxIndex + 1 bytes. A null manager is the internal error "Null view-gest".
uint8_t *NewSelectionArray(const ViewGest *views);
// The array extended to maxIndex + 1 bytes (the new byte zero) while grown is 1; else unchanged.
uint8_t *ExtendSelectionArray(const ViewGest *views, uint8_t *array);
// A new array for null, else the array extended as above.
uint8_t *EnsureSelectionArray(const ViewGest *views, uint8_t *array);
