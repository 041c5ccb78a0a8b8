// Reading of reviewed and modified list files. Capsules are found through a hash so that long
// lists stay linear; a file with take-back lines is rewritten whole through a temporary file.
#include "lists.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "textio.h"

namespace {

ListCapsule *gCapsules = nullptr;
// Capsule name -> the first capsule of the list with that name.
std::unordered_map<std::string, ListCapsule *> gByName;

// The line buffer of the list reader holds 5000 bytes.
constexpr int kListLineLimit = 5000;

char *copyText(const std::string &text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Writes back every entry of the kind, capsules and entries in list order. A list that cannot
// be rewritten stays as it was, and the user is told.
void rewriteList(const char *path, uint8_t kind) {
  std::string content;
  for (ListCapsule *c = gCapsules; c; c = c->next)
    for (ListEntry *e = c->entries; e; e = e->next)
      if (e->kind == kind) {
        content += c->name;
        content += ',';
        content += e->name;
        content += '\n';
      }
  if (!ReplaceFileContent(path, content))
    PrintText(FillArgs(Tr("Error message the Tinctor tool", "%1: Unable to Write %2!\n",
                          "%1 is the name of the tool, %2 the name of a file"),
                       {kToolName, QString::fromLocal8Bit(path)}));
}

}  // namespace

ListCapsule *FindListCapsule(const char *name) {
  auto it = gByName.find(name);
  return it == gByName.end() ? nullptr : it->second;
}

uint8_t ListKindOf(const char *capsule, const char *element) {
  ListCapsule *c = FindListCapsule(capsule);
  if (!c) return 0;
  for (ListEntry *e = c->entries; e; e = e->next)
    if (std::strcmp(e->name, element) == 0) return e->kind;
  return 0;
}

bool ListsInUse() { return gCapsules != nullptr; }

ListCapsule *FirstListCapsule() { return gCapsules; }

void ClearLists() {
  while (gCapsules) {
    ListCapsule *c = gCapsules;
    gCapsules = c->next;
    while (c->entries) {
      ListEntry *e = c->entries;
      c->entries = e->next;
      std::free(e->name);
      delete e;
    }
    std::free(c->name);
    delete c;
  }
  gByName.clear();
}

bool ReadListFile(const char *path, uint8_t kind, ListRead mode) {
  FILE *file = OpenInputFile(path);
  if (!file) return false;
  int entries = 0, capsules = 0;
  bool takesBack = false;
  std::string line;
  bool first = true;
  while (ReadLinePiece(file, kListLineLimit, line, first)) {
    first = false;
    // The line is a C string: a zero byte ends it (names are kept and compared as C strings).
    line.resize(std::strlen(line.c_str()));
    size_t comma = line.find(',');
    // A line without a comma, or that begins with one, names nothing.
    if (comma == std::string::npos || comma == 0) continue;
    std::string capsuleName = line.substr(0, comma);
    std::string element = line.substr(comma + 1);
    bool takeBack = capsuleName[0] == '-';
    if (takeBack) {
      capsuleName.erase(0, 1);
      takesBack = true;
    }
    ListCapsule *capsule = FindListCapsule(capsuleName.c_str());
    if (!capsule) {
      char *name = copyText(capsuleName);
      if (!name) continue;
      capsule = new ListCapsule{name, nullptr, gCapsules};
      gCapsules = capsule;
      gByName.emplace(capsuleName, capsule);
      ++capsules;
    }
    // Cut at the first line end, unless the name is nothing but it.
    size_t end = element.find('\n');
    if (end != std::string::npos && end != 0) element.erase(end);
    if (takeBack) {
      for (ListEntry **slot = &capsule->entries; *slot;) {
        ListEntry *e = *slot;
        if (e->kind == kind && element == e->name) {
          *slot = e->next;
          std::free(e->name);
          delete e;
          --entries;
        } else {
          slot = &e->next;
        }
      }
    } else {
      char *name = copyText(element);
      if (!name) break;
      capsule->entries = new ListEntry{name, kind, capsule->entries};
      ++entries;
    }
  }
  // A read error is no end of the file: the entries read so far stay, but the file is neither
  // summed up as read nor rewritten, which would lose the lines that could not be read.
  bool readFailed = std::ferror(file);
  std::fclose(file);
  if (mode == ListRead::ReadOnly) return !readFailed;
  if (readFailed) {
    PrintText(FillArgs(Tr("Error message the Tinctor tool", "%1: Unable to Read %2!\n",
                          "%1 is the name of the tool, %2 the name of a file"),
                       {kToolName, QString::fromLocal8Bit(path)}));
    return false;
  }
  PrintText(FillArgs(
      Tr("Cover message the Tinctor tool", "%1: %2 reviewed methodes for %3 capsules in File %4\n",
         "%1 is the name of the tool, %2 nomber of methodes found,%3 number of "
         "capsule %4 the name of a file"),
      {kToolName, QString::number(entries), QString::number(capsules),
       QString::fromLocal8Bit(path)}));
  if (takesBack) rewriteList(path, kind);
  return true;
}
