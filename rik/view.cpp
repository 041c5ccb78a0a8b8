// The view manager's record and the selection arrays of coverage types and tests (the view
// operations themselves belong to the library interface).
#include "view.h"

#include "machine.h"
#include "message.h"

void InitViewGest(ViewGest *views) {
  views->views = nullptr;
  views->maxIndex = -1;
  views->grown = 0;
}

uint8_t *NewSelectionArray(const ViewGest *views) {
  if (!views) ReportInternalError("Null view-gest");
  return CheckedNewArray<uint8_t>(static_cast<size_t>(views->maxIndex + 1));
}

uint8_t *ExtendSelectionArray(const ViewGest *views, uint8_t *array) {
  if (!views) ReportInternalError("Null view-gest");
  if (!views->grown || views->maxIndex < 0) return array;
  size_t size = static_cast<size_t>(views->maxIndex) + 1;
  array = static_cast<uint8_t *>(CheckedRealloc(array, size));
  // maxIndex grew by one since the array was last sized: only its last byte is new.
  array[size - 1] = 0;
  return array;
}

uint8_t *EnsureSelectionArray(const ViewGest *views, uint8_t *array) {
  return array ? ExtendSelectionArray(views, array) : NewSelectionArray(views);
}
