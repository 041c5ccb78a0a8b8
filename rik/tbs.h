// The coverage model's operations: count tables, freeing, expressions, coverage types and sums,
// branches and the resolution of their references, decisions, and the BITCOND expansion.
//
// Ownership follows the records (tbs_records.h): a Drik owns its groups, links and element tree;
// a link owns its branches, cells, anchors, children and its branch index; a branch owns its
// expression and, for a range, its hits array. Every free operation accepts null.
// Branches are added to a link only through NewBranch. No walk here recurses on model data.
#pragma once

#include <QString>
#include <cstdint>

#include "tbs_records.h"

struct ViewGest;

// ---- Count tables and the root link

// Numbers the types of the group list that have an expression (cell 0, 1, ... in group and type
// order; the others keep -1) and returns a table of that many zeroed cells, null when there is
// none; *count receives the number.
CountCell **NewCountTable(CoverageTypeGroup *groups, int16_t *count);
// Sets total and reached of the cell of every numbered type of the list to 0.
void ClearCountTable(CoverageTypeGroup *groups, CountCell **counts);
// Kind 0, name "Root" (interned in the current pool), every other field zero or null.
void InitRootLink(Link *link);

// ---- Freeing

// The Drik's groups, top-level links, element tree and texts, then the Drik.
void FreeDrik(Drik *drik);
// The link's metrics, branches (with their expressions and range hits), count table, anchors,
// branch index and child links, then the link. Its following siblings are not touched.
void FreeLink(Link *link);
// The node and its operands; what a resolved leaf points at is not freed.
void FreeExpr(Expr *expr);
// Each type's expression and selection array, the types, the group's index, then the group.
void FreeCoverageTypeGroup(CoverageTypeGroup *group);
// Every group of a list.
void FreeCoverageTypeGroups(CoverageTypeGroup *first);
// Each of the count cells, then the table.
void FreeCountTable(CountCell **counts, int16_t count);

// ---- Expressions

// A new node with the given fields (resolved 0).
Expr *NewExpr(int16_t kind, uintptr_t value, Expr *left, Expr *right);
// Structural equality: EXPR_ID and EXPR_ELEMENT nodes by value, every other node by its two
// operands, in either order, at every level. Both null: equal; one null: not equal.
bool ExprEqual(const Expr *a, const Expr *b);
// A deep copy (resolved leaves keep pointing where the original's point).
Expr *CopyExpr(const Expr *expr);
// Whether a compound branch expression holds, given the hits of the branches it refers to. An
// unresolved number leaf does not hold.
bool EvalBranchExpr(const Expr *expr);
// Whether a resolved type expression names the type.
bool ExprHasType(const CoverageType *type, const Expr *expr);
// Whether an outcome expression names the number (through groups, sums, '|' and '&').
bool IdInOutcomes(uintptr_t number, const Expr *expr);
// The branch a resolved EXPR_ID leaf (or the range reference of an EXPR_ELEMENT) names; null
// while unresolved.
inline Branch *ResolvedBranch(const Expr *e) {
  return e && e->resolved ? reinterpret_cast<Branch *>(e->value) : nullptr;
}
// The coverage type a resolved leaf of a type expression names; null while unresolved.
inline CoverageType *ResolvedType(const Expr *e) {
  return e && e->resolved ? reinterpret_cast<CoverageType *>(e->value) : nullptr;
}

// ---- Coverage types

// The display name of a declared type text (interned in the current pool): without a leading
// '-' (which makes *shown 0, else 1) and without '&' markers. *shortcut is the character after
// the last '&' (0 for a final '&'), else for an elementary type (expr a single number) the first
// name character, else 0; a-z become upper case. An empty text is the internal error
// "Bad function use".
PoolEntry *ParseCoverageTypeText(const QString &text, uint16_t *shortcut, uint8_t *shown,
                                 const Expr *expr);
// A new type from its declared text and expression (owned): cell -1, no selection, not merged.
CoverageType *NewCoverageType(const QString &text, Expr *expr);
// The first type, groups and types in order, whose expression is the single number id. None is
// the internal error "Bad sum expression -> no corresponding coverage type". The list's lookup
// index is kept on its first group; MergeCoverageTypes keeps it current for the context's list.
CoverageType *FindCoverageType(CoverageTypeGroup *groups, uintptr_t id);
// Points every number leaf of every sum type of the list at the elementary type it names.
void ResolveSumTypes(CoverageTypeGroup *groups);
// Points every number leaf of expr at the elementary type with that identifier (FindCoverageType).
void ResolveTypeLeaves(CoverageTypeGroup *groups, Expr *expr);
// Merges the Drik's groups into the context's list (*contextGroups, appended to or extended) and
// sets merged on every type of the Drik.
void MergeCoverageTypes(Drik *drik, CoverageTypeGroup **contextGroups);
// Sets, for the view index, the selection byte of every type of the list that has a shortcut and
// an expression, making or extending its array through the view manager.
void SelectTypesInView(ViewGest *views, CoverageTypeGroup *groups, uint16_t viewIndex);
// The first type of the list that the view shows (shown, and selected itself or, without a
// selection array, through every leaf of its sum); null when none.
CoverageType *FirstSelectedType(CoverageTypeGroup *groups, uint16_t viewIndex);
// The next such type after current, in the same order; null after the last.
CoverageType *NextSelectedType(CoverageTypeGroup *groups, uint16_t viewIndex,
                               CoverageType *current);

// ---- Branches

// The branch standing for the expression in the link (expression owned from now on). The type
// is the numbered type with identifier id ("No existing selectable coverage type for a branch\n"
// otherwise). A marked group !( ... ) is unwrapped and makes the branch not counted. With share,
// the first branch of the link with the same type and an equal expression is returned and the
// expression freed; otherwise a new branch is appended to the link's branches (a range gets a
// zeroed hits array of high-low+1 entries).
Branch *NewBranch(uint8_t key, Expr *expr, CoverageTypeGroup *groups, uintptr_t id, Link *link,
                  bool share);
// Resolves the expression against the link's branches of hit class key: a number leaf to the
// first single-number branch with that number (unchanged when none), a range element to the
// first range branch holding it ("Can't find branch range in AffectBranchExpr()" when none).
// Leaves and range elements resolved before are kept: a link's branches do not change once its
// statement is read.
void AffectBranchExpr(Link *link, uint8_t key, Expr *expr);
// What AffectLinkBranches will resolve in the link (not below it), done early and quietly: the
// reader resolves its compound branch expressions once the statement is complete, while the
// branches are in the cache; range elements without a range are left for AffectLinkBranches,
// which reports them, and no table is checked here.
void ResolveLinkBranches(Link *link);
// For the link and every link below it: checks that each branch's type has a cell ("Bad sum
// table") and resolves each compound branch expression with the branch's own key.
void AffectLinkBranches(CoverageTypeGroup *groups, Link *link);

// ---- Decisions

// A decision over the types expression (leaves resolved to types of the groups) and an outcome
// list ('|' of numbers, or a parenthesised list '|' a default number), or null outcomes.
Decision *NewDecision(CoverageTypeGroup *groups, Expr *types, Expr *outcomes, Link *link);
// Puts at the head of *list every branch of a branch element below e (popup bodies included)
// whose type the types expression names, not looking below such an element.
void CollectDecisionBranches(Element *e, const Expr *types, BranchCell **list);
// Fills collected (newest first) and defaultBranch from the single-number branches of the
// decision's link whose type it names. Without a link it leaves both empty.
void CollectDecisionOutcomes(Decision *decision);

// ---- BITCOND expansion

// The text callback: (identifier, null) gives the display text of the identifier or null;
// (null, text) releases a text it gave.
using TextCallback = const char *(*)(const char *identifier, const char *text);
// Gives the identifier itself and releases nothing.
const char *DefaultTextCallback(const char *identifier, const char *text);
// The process-wide callback, which the expansion uses for a context without its own
// (DefaultTextCallback until set). Null makes ParseBitCond fail with "Null text callback".
void SetTextCallback(TextCallback callback);
TextCallback CurrentTextCallback();

// The decision's value (0 or 1) for the vector: the condition expression in prefix notation is
// read from its first character; each '.' takes the bit *counter of vector and advances
// *counter; *length receives the number of characters read. A character other than . A a O o X N
// where an operand is expected ends the run through the internal-error banner with
// "Bad expression in CalculVector()".
int CalculVector(const char *expression, uint32_t vector, int *counter, int *length);

// Vectors up to which the expansion names vectors and lists couples.
constexpr uint32_t BITCOND_LISTED_VECTORS = 4096;
// Most conditions a BITCOND may have.
constexpr int BITCOND_MAX_CONDITIONS = 30;

// The working state of one expansion.
struct BitCondExpansion {
  const char *expression;     // the condition expression, prefix notation
  int conditions;             // n: the number of '.' in the expression
  uint32_t vectors;           // 2^n
  uintptr_t base;             // hit entry of vector 0
  uint8_t key;                // hit class of the vector entries
  uintptr_t vectorTypeId;     // coverage type of the vector branches
  CoverageTypeGroup *groups;  // the statement's coverage types
  Link *link;                 // the link that receives the branches
  uint8_t *outcome;           // the decision's value per vector; owned
  PoolEntry **names;          // interned vector names ("TF..."), only up to 4096 vectors; owned
  uint8_t *used;              // 1 when the vector belongs to some couple; owned
  Element *coupleSeparator;   // template copied between two couples
  PoolEntry *trueText;        // "=T"
  PoolEntry *falseText;       // "=F"
  PoolEntry *commaText;       // ","
};

// Fills outcome (and names, up to 4096 vectors) for every vector.
void FillVectors(BitCondExpansion *x);
// The couples of condition j as a left-leaning '|' chain of '&' pairs of EXPR_ELEMENT nodes
// (base + v, base + w), marking their vectors used; null when the condition has none.
Expr *FindCouples(BitCondExpansion *x, int j);
// The listing of a couple expression: couples separated by copies of the separator, each vector
// a branch element over its name (a shared vector branch) followed by "=T" or "=F". Range
// elements of the expression become number leaves. Internal errors: "Nul expression in
// BuildCouples()", "Bad expression in BuildCouples()".
Element *BuildCouples(BitCondExpansion *x, Expr *couples);
// A fresh copy of a list of text elements (children included): new elements and new texts with
// the same text and state. Any other element is the internal error "Bad elt in CopyTree()".
Element *CopyTree(const Element *list);

// What ParseBitCond did.
enum BitCondStatus {
  BITCOND_EXPANDED = 0,        // the expansion was appended to the result
  BITCOND_TOO_MANY_TEXTS = 1,  // more condition texts than conditions: refused, nothing appended
};

// Expands a BITCOND behind the result list and returns the list. Takes over the five template
// lists and the condition texts (ELT_CONDITION elements): what is not used is freed, also when
// the BITCOND is refused (*status, when given, says which). Conditions: at least two texts ("No
// modified conditions texts in ParseBitCond()"), at most 30 conditions ("Too many modified
// conditions in ParseBitCond()"), a text callback ("Null text callback"): textCallback, or the
// process-wide one (SetTextCallback) when it is null.
Element *ParseBitCond(Element *result, Element *conditionPrefix, Element *couplesPrefix,
                      Element *coupleSeparator, Element *vectorsHeader, Element *vectorPrefix,
                      const char *expression, uintptr_t base, uint8_t key,
                      uintptr_t conditionTypeId, uintptr_t vectorTypeId, Element *conditionTexts,
                      CoverageTypeGroup *groups, Link *link, BitCondStatus *status = nullptr,
                      TextCallback textCallback = nullptr);
