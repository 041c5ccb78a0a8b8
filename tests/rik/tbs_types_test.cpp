// Coverage types: declared texts, numbering of count cells, finding and resolving types, the
// merge into the context's list, and which types a view shows.
#include "model_fixture.h"
#include "vezodi.h"

namespace {

// No members of its own; each test builds the type groups, views or Driks it needs on top of the
// shared model setup.
class TypesTest : public ModelTest {};

// Each text yields an interned name, a shortcut and a shown flag. A leading '-' is dropped from
// the name and clears shown. The character after an '&' becomes the shortcut, with a-z raised, so
// "A&b&c" gives "Abc" and 'C'. "-" alone leaves no name at all.
TEST_F(TypesTest, DeclaredTextsGiveNameShortcutAndVisibility) {
  struct Case {
    const char *text;
    const char *expr;  // null: a label type
    const char *name;
    uint16_t shortcut;
    uint8_t shown;
  } cases[] = {
      {"&Statements", "1", "Statements", 'S', 1},
      {"-Calls", "4", "Calls", 'C', 0},
      {"Total", "s1+2", "Total", 0, 1},
      {"&statements", "1", "statements", 'S', 1},
      {"Dec&isions", "2", "Decisions", 'I', 1},
      {"Dec&isions", "s1+2", "Decisions", 'I', 1},
      {"A&b&c", "s1+2", "Abc", 'C', 1},  // a later '&' wins
      {"End&", "3", "End", 0, 1},        // a final '&' gives none
      {"label", nullptr, "label", 0, 1},
      {"-&calls", nullptr, "calls", 'C', 0},
      {"\xC3\xA9t\xC3\xA9", "5", "\xC3\xA9t\xC3\xA9", 0xE9, 1},  // only a-z are raised
      {"1st", "6", "1st", '1', 1},
      {"-", "7", nullptr, 0, 0},
  };
  for (const Case &c : cases) {
    Expr *expr = c.expr ? X(c.expr) : nullptr;
    // Both outputs start at values no case expects, so every row proves the parser wrote them,
    // zeros included.
    uint16_t shortcut = 0xFFFF;
    uint8_t shown = 0xFF;
    PoolEntry *name = ParseCoverageTypeText(QString::fromUtf8(c.text), &shortcut, &shown, expr);
    // Names are compared as pool entries, not as strings, so equal texts must intern to the same
    // pointer.
    EXPECT_EQ(name, c.name ? Intern(c.name) : nullptr) << c.text;
    EXPECT_EQ(shortcut, c.shortcut) << c.text;
    EXPECT_EQ(shown, c.shown) << c.text;
    FreeExpr(expr);
  }
  uint16_t shortcut;
  uint8_t shown;
  // A null text is refused as an internal error before either output is read.
  EXPECT_INTERNAL_ERROR(ParseCoverageTypeText(QString(), &shortcut, &shown, nullptr),
                        "Bad function use");
}

// Only types with an expression get a cell, numbered in group order and then list order. Here A,
// Label, B, Sum and Other label get 0, -1, 1, 2 and -1, so count is 3.
TEST_F(TypesTest, CountTablesNumberTypesWithExpressionsOnly) {
  CoverageTypeGroup *groups = Chain({MakeGroup({{"&A", "1"}, {"Label", nullptr}, {"&B", "2"}}),
                                     MakeGroup({{"Sum", "s1+2"}, {"Other label", nullptr}})});
  int16_t count = -1;
  CountCell **cells = NewCountTable(groups, &count);
  EXPECT_EQ(count, 3);
  int expected[] = {0, -1, 1, 2, -1};
  int i = 0;
  for (CoverageTypeGroup *g = groups; g; g = g->next)
    for (CoverageType *t = g->first; t; t = t->next) EXPECT_EQ(t->cell, expected[i++]);
  // Fresh cells start at zero. Nonzero totals are written so the clear below has something to
  // undo.
  for (int k = 0; k < count; ++k) {
    ASSERT_NE(cells[k], nullptr);
    EXPECT_EQ(cells[k]->total, 0u);
    cells[k]->total = 5;
    cells[k]->reached = 2;
  }
  // The table stays allocated; only the totals and reached counts of its cells return to 0.
  ClearCountTable(groups, cells);
  for (int k = 0; k < count; ++k) EXPECT_EQ(cells[k]->total + cells[k]->reached, 0u);
  FreeCountTable(cells, count);

  // A group of labels alone numbers nothing, so no table is made and the count is set to 0. A null
  // group list gives the same result.
  CoverageTypeGroup *labels = MakeGroup({{"Only a label", nullptr}});
  EXPECT_EQ(NewCountTable(labels, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(NewCountTable(nullptr, &count), nullptr);
  FreeCoverageTypeGroups(groups);
  FreeCoverageTypeGroups(labels);
}

// The look-up scans groups in order and stops at the first elementary type with that number, so "A
// again" in the second group is never found for 1.
TEST_F(TypesTest, FindsTheFirstElementaryTypeAndResolvesSums) {
  CoverageTypeGroup *groups = Chain(
      {MakeGroup({{"&A", "1"}, {"Sum", "s1+2"}}), MakeGroup({{"&B", "2"}, {"&A again", "1"}})});
  EXPECT_EQ(FindCoverageType(groups, 1), TypeAt(groups, 0));
  EXPECT_EQ(FindCoverageType(groups, 2), TypeAt(groups->next, 0));
  ResolveSumTypes(groups);
  // Sum leaves resolved by the first pass hold a type, so the second pass must leave them as they
  // are and not treat them as numbers.
  ResolveSumTypes(groups);  // a second pass finds the leaves done
  Expr *sum = TypeAt(groups, 1)->expr;
  EXPECT_EQ(ResolvedType(sum->left), TypeAt(groups, 0));
  EXPECT_EQ(ResolvedType(sum->right), TypeAt(groups->next, 0));
  // The leaf of an elementary type is its own number and is never turned into a type reference.
  EXPECT_EQ(TypeAt(groups, 0)->expr->resolved, 0);  // elementary leaves keep their number
  EXPECT_INTERNAL_ERROR(FindCoverageType(groups, 3),
                        "Bad sum expression -> no corresponding coverage type");
  // A sum that names number 9, which no type has, fails resolution with the same message as a
  // direct look-up.
  CoverageTypeGroup *broken = MakeGroup({{"&A", "1"}, {"Sum", "s1+9"}});
  EXPECT_INTERNAL_ERROR(ResolveSumTypes(broken),
                        "Bad sum expression -> no corresponding coverage type");
  FreeCoverageTypeGroups(groups);
  FreeCoverageTypeGroups(broken);
}

TEST_F(TypesTest, MergeExtendsMatchingGroupsAndAddsNewOnes) {
  // The context starts zeroed. The root link gets its interned name "Root" and kind 0 before any
  // merge.
  Context context{};
  InitRootLink(&context.root);
  EXPECT_EQ(context.root.name, Intern("Root"));
  EXPECT_EQ(context.root.kind, 0);
  struct Step {
    std::initializer_list<TypeDecl> types;
    // The type names are single letters, so their names joined per group spell out the expected
    // layout.
    const char *contextAfter;  // the context's groups, '/' between groups
  } steps[] = {
      {{{"&A", "1"}, {"&B", "2"}, {"&C", "3"}}, "ABC"},
      {{{"&A", "1"}, {"&B", "2"}}, "ABC"},                             // A,B into A,B,C
      {{{"&A", "1"}, {"&B", "2"}, {"&C", "3"}, {"&D", "4"}}, "ABCD"},  // extended by D
      {{{"&A", "1"}, {"&X", "9"}}, "ABCD/AX"},                         // no group begins with A,X
      {{{"-A", "1"}, {"&B", nullptr}}, "ABCD/AX"},                     // shown is not compared
  };
  // Every Drik stays alive to the end, because the merged pointers of earlier steps are checked
  // after the last merge.
  std::vector<Drik *> driks;
  for (const Step &s : steps) {
    Drik *d = CheckedNew<Drik>();
    d->coverageTypes = MakeGroup(s.types);
    // A Drik group joins a context group that starts with the same names, or that it extends.
    // Otherwise it is appended as a new group, as A,X is in step four.
    MergeCoverageTypes(d, &context.coverageTypes);
    std::string shape;
    for (CoverageTypeGroup *g = context.coverageTypes; g; g = g->next) {
      if (!shape.empty()) shape += '/';
      for (CoverageType *t = g->first; t; t = t->next) shape += EntryText(t->name);
    }
    EXPECT_EQ(shape, s.contextAfter);
    // Every type of the Drik was merged into the context type of the same name.
    for (CoverageType *t = d->coverageTypes->first; t; t = t->next) {
      // Each Drik type points at the context type of its name. That type owns its own expression
      // copy and has no cell until a count table numbers it.
      ASSERT_NE(t->merged, nullptr) << EntryText(t->name);
      EXPECT_EQ(t->merged->name, t->name);
      EXPECT_EQ(t->merged->cell, -1);
      EXPECT_NE(t->merged->expr, t->expr);
    }
    driks.push_back(d);
  }
  CoverageTypeGroup *first = context.coverageTypes;
  EXPECT_EQ(driks[1]->coverageTypes->first->merged, first->first);
  EXPECT_EQ(TypeAt(driks[2]->coverageTypes, 3)->merged, TypeAt(first, 3));
  EXPECT_EQ(TypeAt(driks[3]->coverageTypes, 1)->merged, TypeAt(first->next, 1));
  // A look-up made before a merge sees the types the merge added.
  EXPECT_EQ(FindCoverageType(first, 4), TypeAt(first, 3));
  EXPECT_EQ(FindCoverageType(first, 9), TypeAt(first->next, 1));
  // The root numbers the merged types.
  context.root.counts = NewCountTable(context.coverageTypes, &context.root.countCells);
  EXPECT_EQ(context.root.countCells, 6);
  // Driks are freed before the context groups that their merged pointers refer to.
  for (Drik *d : driks) FreeDrik(d);
  FreeCountTable(context.root.counts, context.root.countCells);
  FreeCoverageTypeGroups(context.coverageTypes);
}

TEST_F(TypesTest, MergeGivesAContextLabelTheFirstExpressionMet) {
  // The context type A is a label. The merge gives it an expression equal to the Drik's and adds
  // no group, since the names already match.
  CoverageTypeGroup *context = MakeGroup({{"&A", nullptr}});
  Drik *d = CheckedNew<Drik>();
  d->coverageTypes = MakeGroup({{"&A", "1"}});
  MergeCoverageTypes(d, &context);
  ASSERT_NE(context->first->expr, nullptr);
  EXPECT_TRUE(ExprEqual(context->first->expr, d->coverageTypes->first->expr));
  EXPECT_EQ(context->next, nullptr);
  FreeDrik(d);
  FreeCoverageTypeGroups(context);
}

// Opens view `index` as the library's MakeView does: raise maxIndex, select, settle.
void OpenView(ViewGest *views, CoverageTypeGroup *groups, uint16_t index) {
  // Only a view index at or below maxIndex is accepted. Index 2, never opened here, is refused at
  // the end of the view test.
  if (index > views->maxIndex) {
    views->maxIndex = static_cast<int16_t>(index);
    views->grown = 1;
  }
  SelectTypesInView(views, groups, index);
  views->grown = 0;
}

// Names of the types the view shows, in walk order, separated by commas.
std::string Shown(CoverageTypeGroup *groups, uint16_t view) {
  std::string out;
  for (CoverageType *t = FirstSelectedType(groups, view); t; t = NextSelectedType(groups, view, t))
    out += std::string(out.empty() ? "" : ",") + EntryText(t->name);
  return out;
}

TEST_F(TypesTest, ViewsShowSelectedTypesAndSumsOfSelectedTypes) {
  CoverageTypeGroup *groups =
      Chain({MakeGroup({{"&Statements", "1"},
                        {"-Calls", "4"},
                        {"Total", "s1+4"},
                        {"Plain&", "5"},
                        {"Both", "s1+5"},
                        {"Notes", nullptr}}),
             MakeGroup({{"-Hidden sum", "s1+4"}, {"&Decisions", "2"}, {"Mixed", "s2+1+4"}})});
  // Sums must be resolved first, because whether a sum shows depends on which of its leaf types
  // are selected.
  ResolveSumTypes(groups);
  ViewGest views;
  InitViewGest(&views);
  // Total (1+4) shows because Statements and Calls are both selected. Both (1+5) does not, because
  // Plain has no shortcut and stays unselected.
  OpenView(&views, groups, 0);
  // Hidden types never show; a type without shortcut shows through its selected leaves only, so
  // an elementary one never does.
  EXPECT_EQ(Shown(groups, 0), "Statements,Total,Decisions,Mixed");
  EXPECT_NE(TypeAt(groups, 1)->selection, nullptr);  // hidden but selected: Total needs it
  EXPECT_EQ(TypeAt(groups, 2)->selection, nullptr);
  EXPECT_EQ(TypeAt(groups, 3)->selection, nullptr);
  OpenView(&views, groups, 1);
  EXPECT_EQ(Shown(groups, 1), "Statements,Total,Decisions,Mixed");
  // Opening view 1 keeps view 0's entry in Statements' per-view selection.
  EXPECT_EQ(TypeAt(groups, 0)->selection[0], 1);
  CoverageTypeGroup *elsewhere = MakeGroup({{"&Elsewhere", "1"}});
  // A type from another group list is not followed into the walk; the walk ends with null.
  EXPECT_EQ(NextSelectedType(groups, 0, elsewhere->first), nullptr);
  EXPECT_EQ(FirstSelectedType(nullptr, 0), nullptr);
  EXPECT_INTERNAL_ERROR(SelectTypesInView(&views, groups, 2),
                        "Bad view index in SelectTypesInView()");
  EXPECT_INTERNAL_ERROR(SelectTypesInView(nullptr, groups, 0), "Null view-gest");
  FreeCoverageTypeGroups(elsewhere);
  FreeCoverageTypeGroups(groups);
}

}  // namespace
