// The records of the coverage model: one Drik per instrumented source file, its tree of links
// with branches and count cells, its coverage types, and the display tree of its listing.
//
// Every record is allocated one by one through CheckedAlloc and freed only by its owner's free
// operation (tree.h / tbs.h). Names and identifiers are interned strings of the context's pool,
// compared by identity. Lists are singly linked through `next` unless a field says otherwise.
#pragma once

#include <cstdint>

struct PoolEntry;
struct MetricEntry;
struct Expr;
struct Element;
struct Link;
struct Branch;
struct CoverageType;
struct CoverageTypeGroup;
struct BranchIndex;
struct TypeIndex;
struct DrikNavigation;

// Kinds of an expression node.
constexpr int16_t EXPR_ID =
    1;  // leaf: a number; after resolution value may point at a type or branch
constexpr int16_t EXPR_SUM = 2;    // sum of coverage types: left an expression, right a number leaf
constexpr int16_t EXPR_OR = 3;     // '|': either operand
constexpr int16_t EXPR_AND = 4;    // '&': both operands
constexpr int16_t EXPR_GROUP = 5;  // ( ... ) in left
constexpr int16_t EXPR_RANGE = 6;  // range: left and right are the low and high number leaves
constexpr int16_t EXPR_ELEMENT =
    7;  // one element of a range branch: value the number, left the reference
constexpr int16_t EXPR_UNCOUNTED = 8;  // marked group !( ... ): expression in left

// A node of an expression tree (branch expressions, type sums, decision lists).
struct Expr {
  int16_t kind;      // EXPR_ID ... EXPR_UNCOUNTED
  uintptr_t value;   // the number, or once resolved a pointer (CoverageType or Branch)
  Expr *left;        // left operand (or the only one); owned
  Expr *right;       // right operand; owned
  uint8_t resolved;  // 1 once value points at the CoverageType or Branch it names; 0 for a number
};

// Kinds of a display-tree element.
constexpr int16_t ELT_FILE = 10;    // the whole file; payload the Drik
constexpr int16_t ELT_BRANCH = 11;  // BRANCH ... /BRANCH; payload the Branch
constexpr int16_t ELT_BRANCH_START =
    12;                                // BRANCH START; payload the Branch; nested into ELT_BRANCH
constexpr int16_t ELT_NO_BRANCH = 13;  // BRANCH NO ... /BRANCH; no payload
constexpr int16_t ELT_DECISION = 14;   // DECISION ... /DECISION; payload the Decision
constexpr int16_t ELT_SHORTCUT = 15;   // SHORTCUT; payload the Shortcut
constexpr int16_t ELT_ALT = 16;  // ALT ... -ALT; payload the head of its own text list (Text **)
constexpr int16_t ELT_ALT_END = 17;     // /ALT; no payload
constexpr int16_t ELT_CONDITION = 18;   // texts of one BITCOND condition; consumed by ParseBitCond
constexpr int16_t ELT_POPUP = 19;       // POPUP ... -POPUP ... /POPUP; payload the Popup
constexpr int16_t ELT_POPUP_BODY = 20;  // body of a popup; payload the popup element
constexpr int16_t ELT_ANCHOR = 21;      // LINK NAME = "..."; payload the LinkAnchor
constexpr int16_t ELT_JUMP = 22;        // JUMP NAME = "..." ... /JUMP; payload the Jump
constexpr int16_t ELT_COMMENT = 23;     // COMMENT ... /COMMENT; no payload
constexpr int16_t ELT_TEXT = 24;  // a piece of listing text, a line end, or an unreachable marker

// A node of the display tree that mirrors the annotated listing.
struct Element {
  int16_t kind;          // ELT_FILE ... ELT_TEXT
  void *payload;         // by kind, see the ELT_ constants
  Element *parent;       // enclosing element; set by FinishElementTree
  Element *firstChild;   // first child element; owned
  Element *nextSibling;  // next element of the same list; owned by the list's owner
};

// Colour states (low four bits of Text::state) and flags (high four bits).
constexpr uint8_t TEXT_NOT_COLOURED = 0;    // no colour
constexpr uint8_t TEXT_REACHED = 1;         // reached
constexpr uint8_t TEXT_NOT_REACHED = 2;     // not reached
constexpr uint8_t TEXT_PARTIAL = 3;         // partially reached
constexpr uint8_t TEXT_NEVER_COLOURED = 4;  // BRANCH UNREACHABLE marker; kept through recolouring
constexpr uint8_t TEXT_ALT_HEAD = 0x10;     // head text of an ALT block
constexpr uint8_t TEXT_IN_POPUP = 0x20;     // text inside a popup
constexpr uint8_t TEXT_ANCHOR = 0x40;       // an anchor's text
constexpr uint8_t TEXT_IN_JUMP = 0x80;      // text inside a jump whose target was found

// A piece of listing text.
struct Text {
  PoolEntry
      *text;  // interned; a line end is "\n" plus the next line's indentation; null for a marker
  uint8_t state;   // colour state (low four bits) and flags (TEXT_ constants)
  Element *owner;  // the ELT_TEXT element that holds this text
  Text *prev;      // previous text of the list; null at the head
  Text *next;      // next text of the list; null at the end
};

// A LINK anchor: a target for jumps.
struct LinkAnchor {
  PoolEntry *id;     // interned NAME of the LINK
  uint32_t line;     // the reader's listing line counter at the anchor
  Link *link;        // the link that declares it
  LinkAnchor *next;  // next anchor of the link's list (newest first)
};

// A JUMP to a LINK anchor, possibly in another file.
struct Jump {
  PoolEntry *id;       // interned NAME of the JUMP
  LinkAnchor *target;  // the anchor it leads to; null until resolved
  Link *link;          // the link in which the jump stands
};

// A SHORTCUT: an early exit from a branch of its hit class.
struct Shortcut {
  uint8_t key;  // hit class 0-3
  Expr *ref;    // number leaf naming a branch of that class; resolved to the branch; owned
  Link *link;   // the link in which it stands
};

// A POPUP: a head shown in the listing and a body with its own text list.
struct Popup {
  Text *texts;       // first text of the body's own text list; owned
  Element *body;     // the ELT_POPUP_BODY element; owned
  Text *lastTextId;  // last text of the head (before -POPUP) that is neither null nor a line end
};

// One cell of a decision's list of outcome branches.
struct BranchCell {
  Branch *branch;    // the outcome branch; owned by its link
  BranchCell *next;  // next cell; null at the end
};

// A DECISION block: which of its branches are outcomes.
struct Decision {
  Expr *types;        // the types whose branches are outcomes; leaves resolved to types; owned
  Expr *outcomes;     // '|' of outcome branch numbers, or null: every branch of the types; owned
  int32_t defaultId;  // number of the default outcome branch; -1 when none
  Link *link;         // the node in which the decision stands
  BranchCell *collected;  // the outcome branches, newest first; cells owned
  Branch *defaultBranch;  // the default outcome branch, or null
};

// Flags of a branch (Branch::flags).
constexpr uint8_t BRANCH_HAS_SHORTCUT = 1;  // a SHORTCUT of the same hit class lies inside
constexpr uint8_t BRANCH_SELECTED = 2;   // the branch's type is selected in the view being computed
constexpr uint8_t BRANCH_UNCOUNTED = 4;  // written as a marked group: not counted

// One coverage point (or one per number of a range).
struct Branch {
  uint8_t key;         // hit class: TP 0, TA 1, TB 2, TE 3
  Expr *expr;          // number leaf, range, or compound expression over sibling branches; owned
  CoverageType *type;  // the coverage type it counts for
  uintptr_t hits;      // for a range: uint32_t array of high-low+1 entries (owned); else the value
  uint8_t colour;      // listing colour for the view last coloured: 1 reached, 2 not, 0 none yet
  uint8_t flags;       // BRANCH_ flags
  Branch *next;        // next branch of the link, in FDC order
};

// Reached and total counts of one coverage type at one link.
struct CountCell {
  uint32_t total;    // number of coverage points
  uint32_t reached;  // how many of them were reached
};

// One coverage type (a level the driver prints).
struct CoverageType {
  PoolEntry *name;       // display name without a leading '-' and without the '&' marker
  uint16_t shortcut;     // shortcut character, upper case for a-z; 0 if none
  uint8_t shown;         // 0 when the declared text began with '-', else 1
  Expr *expr;            // number leaf (elementary), sum expression, or null (label); owned
  int32_t cell;          // index of this type's cell in every link's counts; -1 = none
  uint8_t *selection;    // one byte per view index, 1 = selected; owned; null until needed
  CoverageType *merged;  // the context-level type this one was merged into
  CoverageType *next;    // next type of the group
};

// The coverage types of one SUMS group.
struct CoverageTypeGroup {
  CoverageType *first;      // first type of the group; owned
  CoverageTypeGroup *next;  // next group
  TypeIndex *typeIndex;     // lookup by identifier over this group and the ones after it; owned
};

// Node kinds of a link (the TYPE clause of a NODE).
constexpr uint8_t NODE_FILE = 1;
constexpr uint8_t NODE_CLASS = 2;
constexpr uint8_t NODE_PACKAGE_SPEC = 3;
constexpr uint8_t NODE_PACKAGE = 4;
constexpr uint8_t NODE_PACKAGE_GEN = 5;
constexpr uint8_t NODE_PACKAGE_INST = 6;
constexpr uint8_t NODE_TASK_TYPE = 7;
constexpr uint8_t NODE_TASK_OBJECT = 8;
constexpr uint8_t NODE_TASK = 9;
constexpr uint8_t NODE_FUNCTION_DECL = 10;
constexpr uint8_t NODE_FUNCTION = 11;
constexpr uint8_t NODE_FUNCTION_GEN = 12;
constexpr uint8_t NODE_FUNCTION_INST = 13;
constexpr uint8_t NODE_CONSTRUCTOR = 14;
constexpr uint8_t NODE_DESTRUCTOR = 15;
constexpr uint8_t NODE_METHOD = 16;
constexpr uint8_t NODE_PROCEDURE_DECL = 17;
constexpr uint8_t NODE_PROCEDURE = 18;
constexpr uint8_t NODE_PROCEDURE_GEN = 19;
constexpr uint8_t NODE_PROCEDURE_INST = 20;
constexpr uint8_t NODE_PROTECTED_TYPE = 21;
constexpr uint8_t NODE_PROTECTED_OBJECT = 22;
constexpr uint8_t NODE_PROTECTED = 23;
constexpr uint8_t NODE_ENTRY_DECL = 24;
constexpr uint8_t NODE_ENTRY_BODY = 25;
constexpr uint8_t NODE_LABEL = 26;
constexpr uint8_t NODE_DECLARE = 27;
constexpr uint8_t NODE_STATE = 28;
constexpr uint8_t NODE_TRANSITION = 29;
constexpr uint8_t NODE_CAPSULE = 30;
constexpr uint8_t NODE_CHOICE_POINT = 31;

struct Drik;

// One node of the coverage tree (a code unit of the source file).
struct Link {
  uint8_t kind;              // node kind (NODE_ constants); 0 for the root or a kind in error
  PoolEntry *name;           // interned node name as written in the FDC file
  uint32_t line;             // listing line counter when the node was created
  MetricEntry *baseMetrics;  // the node's metric list; owned
  Branch *branches;          // coverage points of this node, in FDC order; owned
  CountCell **counts;        // one cell per counted coverage type, indexed by its cell; owned
  int16_t countCells;        // number of entries of counts
  LinkAnchor *anchors;       // LINK anchors declared here, newest first; owned
  Drik *drik;                // owning Drik; set on top-level links only
  Link *parent;              // enclosing node; null at top level
  Link *firstChild;          // first nested node; owned
  Link *prevSibling;         // previous node at the same level
  Link *nextSibling;         // next node at the same level; owned by the parent (or the Drik)
  BranchIndex *branchIndex;  // lookup tables over branches and the list's last branch; owned
};

// One line end of every this many is indexed for finding a listing line.
constexpr uint32_t LINE_END_STRIDE = 16;

// What finishing a Drik's element tree noted for later: where the lines of its listing start
// (every LINE_END_STRIDE-th text of the listing that ends a line, i.e. begins with a line feed,
// in order: a line between two of them is found by walking at most that many line ends), and
// its jump elements in listing order, outside popup bodies, for their resolution.
struct ListingIndex {
  Text **lineEnds;           // the indexed line ends; owned
  uint32_t lineEndCount;     // entries of lineEnds
  uint32_t lineEndCapacity;  // room at lineEnds
  uint32_t lineEndsSeen;     // line ends met so far while the tree is finished
  Element **jumps;           // the ELT_JUMP elements; owned
  uint32_t jumpCount;        // entries of jumps
  uint32_t jumpCapacity;     // room at jumps
};

// One loaded source file (one RIK statement of an FDC file).
struct Drik {
  PoolEntry *encoding;    // ENCODING clause, or null: texts decoded with the locale's codec
  PoolEntry *keyText;     // TOKEN clause: the text the DC key is folded from
  PoolEntry *sourceName;  // source file name, UTF-8
  PoolEntry *sourceDir;   // source directory, UTF-8 (with its own trailing separator)
  uint32_t ft;            // FT key of the source file
  int32_t date;           // instrumentation time stamp (seconds)
  uint32_t dc;            // DC key of the source file
  CoverageTypeGroup *coverageTypes;  // the coverage types this file declares; owned
  Link *firstLink;                   // first top-level link; owned
  Element *tree;                     // root element of the display tree (ELT_FILE); owned
  Text *texts;                       // first text of the listing (doubly linked); owned
  uint16_t markedView;               // view whose marks and counts are current; 0xFFFF = none
  PoolEntry *fdcPath;                // path of the FDC file as loaded
  int32_t fdcTime;                   // modification time of the FDC file
  uint8_t hasBitCond;                // 1 when the file contained at least one BITCOND
  Drik *next;                        // next loaded Drik of the context
  DrikNavigation *navigation;        // its context's navigation data; null before computation
  ListingIndex *listing;             // line ends and jumps noted as the tree was finished; owned
  uint8_t listingStale;  // 1 while markedView's counts are current but its listing is not coloured
};

// markedView of a Drik whose marks belong to no view.
constexpr uint16_t NO_VIEW = 0xFFFF;
