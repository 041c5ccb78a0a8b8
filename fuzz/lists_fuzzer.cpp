// Fuzz harness of the reviewed and modified list reader: the input is written to a scratch file
// and read as a reviewed list, then the same path (rewritten by the first reading when it took
// marks back) as a modified list. The capsule list and the two questions of the report are then
// checked against each other, and the lists emptied.
#include <cstring>
#include <string>

#include "harness.h"
#include "lists.h"

namespace {

void checkLists() {
  for (ListCapsule *c = FirstListCapsule(); c; c = c->next) {
    FUZZ_CHECK(c->name != nullptr);
    // One capsule per name: the reader adds to the capsule it finds.
    FUZZ_CHECK(FindListCapsule(c->name) == c);
    for (ListEntry *e = c->entries; e; e = e->next) {
      FUZZ_CHECK(e->kind == LIST_REVIEWED || e->kind == LIST_MODIFIED);
      // The line end is cut, unless the element name is nothing but it.
      const char *lineEnd = std::strchr(e->name, '\n');
      FUZZ_CHECK(lineEnd == nullptr || lineEnd == e->name);
      uint8_t kind = ListKindOf(c->name, e->name);
      FUZZ_CHECK(kind == LIST_REVIEWED || kind == LIST_MODIFIED);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = fuzz::ScratchPath("list.txt");
  fuzz::WriteScratchFile(path, data, size);
  ReadListFile(path.c_str(), LIST_REVIEWED);
  checkLists();
  ReadListFile(path.c_str(), LIST_MODIFIED);
  checkLists();
  FUZZ_CHECK(ListsInUse() == (FirstListCapsule() != nullptr));
  ClearLists();
  FUZZ_CHECK(!ListsInUse());
  return 0;
}
