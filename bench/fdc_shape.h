// A recogniser of FDC statements over the FDC lexer's tokens, for the benchmark tools: it accepts
// the language of the FDC grammar, applies the reader's semantic checks that make a file fail
// or end the run, and gathers what a workload's tests need (the clauses from which the keys
// are computed, the declared hit entries, links, anchors and jumps). It builds no model.
//
// It scans with the process's one FDC scanner (stx_rik_lexer.h), so the caller sets a current
// string pool first; it sets the encoding and raw strings as the reader does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FileReader;

// One node of a statement, in the order the nodes open.
struct FdcShapeLink {
  int parent;        // index of the enclosing node in the statement's links; -1 at top level
  uint8_t kind;      // node kind (FILE 1 ... CHOICE_POINT 31)
  std::string name;  // the NAME
  uint32_t line;     // listing line of the node, counted as the reader counts it
  // For TRANSITION and CHOICE_POINT nodes: whether the first text of the listing line after the
  // node's line stands inside a JUMP (the driver follows that jump).
  bool jumpOnNextLine;
};

// A LINK anchor or a JUMP of a statement.
struct FdcShapeName {
  std::string id;  // the NAME
  int link;        // index of the node it stands in
};

// Counts of constructs, for reports.
enum FdcConstruct {
  FDC_BRANCH_FULL,
  FDC_BRANCH_START,
  FDC_BRANCH_NO,
  FDC_BRANCH_UNREACHABLE,
  FDC_BRANCH_UNCOUNTED,
  FDC_BRANCH_COMPOUND,
  FDC_DECISION,
  FDC_DECISION_OUTCOMES,  // with an outcome list
  FDC_DECISION_DEFAULT,   // with an outcome list and a default, "(a | b) | c"
  FDC_SHORTCUT,
  FDC_ALT,
  FDC_ALT_EMPTY_HEAD,
  FDC_POPUP,
  FDC_POPUP_JUMP_HEAD,  // whose head is one JUMP
  FDC_BITCOND,
  FDC_BITCOND_13_UP,  // with 13 conditions or more (no vector listing)
  FDC_COMMENT,
  FDC_METRIC,
  FDC_TEXT_WITH_TAB,
  FDC_TEXT_WITH_AT,
  FDC_ENCODING,
  FDC_ERRORS,
  FDC_CHECKSUM_TWO,
  FDC_CONSTRUCTS
};

// What one RIK statement holds.
struct FdcShapeStatement {
  std::string encoding;   // the ENCODING string, empty when absent
  std::string token;      // the TOKEN string, decoded
  std::string source;     // the SRC bytes as written
  std::string directory;  // the DIR bytes as written
  uint32_t date = 0;
  uint8_t checksumCount = 0;  // 0 without CHECKSUM, 1 for "n", 2 for "n & m"
  uint32_t checksumFirst = 0;
  uint32_t checksumSecond = 0;
  std::vector<FdcShapeLink> links;
  std::vector<FdcShapeName> anchors;
  std::vector<FdcShapeName> jumps;
  // Hit entries that coverage points read, per hit class (TP, TA, TB, TE), in the order met:
  // single-number branches (counted or not) and the vector entries of BITCONDs.
  std::vector<uint32_t> entries[4];
  uint64_t constructs[FDC_CONSTRUCTS] = {};
  uint64_t nodesOfKind[32] = {};
  uint64_t bitCondsOfSize[31] = {};
};

// What one file holds, or why it would not load.
struct FdcShapeFile {
  std::vector<FdcShapeStatement> statements;
  std::vector<std::string> errors;    // syntax errors, semantic errors and internal errors
  std::vector<std::string> warnings;  // accepted, but probably not what was meant
  uint64_t tokens = 0;
};

// Reads the rest of a file through reader, which stands after the version line (line 2).
// Returns whether the reader would make Driks of it: no error in errors. Stops at the first
// syntax error.
bool CheckFdcShape(FileReader *reader, FdcShapeFile *shape);

// The FT and DC keys of a statement, as the reader computes them (files.h).
void FdcShapeKeys(const FdcShapeStatement &statement, uint32_t *ft, uint32_t *dc);

// Jumps of a set of files that would stay unresolved: for each file, each statement and each
// jump, whether an anchor with its name is found in the search order of the reader's model
// (the jump's own statement outside the jump's ancestors, or a node below the top level of
// another statement). Returns the texts "file: jump id" of those not found.
std::vector<std::string> UnresolvedFdcJumps(const std::vector<FdcShapeFile> &files,
                                            const std::vector<std::string> &names);
