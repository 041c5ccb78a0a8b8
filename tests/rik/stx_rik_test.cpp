// The FDC reader through ReadFdcFile: the model built from small FDC files, errors and recovery,
// limits of depth and size, and the grammar's token numbers against the lexer's.
#include "stx_rik.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "files.h"
#include "metrics.h"
#include "model_fixture.h"
#include "stx_rik_build.h"
#include "stx_rik_tokens.h"
#include "vezodi_io.h"

namespace {

std::vector<std::string> gMessages;

// Keeps every message as "ID: arg | arg | arg".
int captureMessage(int, const char *id, const char *const *args) {
  std::string m = std::string(id) + ":";
  for (const char *const *a = args; *a; ++a) m += (a == args ? " " : " | ") + std::string(*a);
  gMessages.push_back(m);
  return 1;
}

// A syntax-error message as the reader sends it.
std::string syntax(const std::string &what, const std::string &token, int line) {
  return "VEZODI_MSG_SYNTAX_ERROR: " + what + " | " + token + " | [t.fdc:" + std::to_string(line) +
         "]";
}

std::string visible(const char *s) {
  if (!s) return "<null>";
  std::string out;
  for (; *s; ++s) {
    if (*s == '\n')
      out += "\\n";
    else
      out += *s;
  }
  return out;
}

// ---- Rendering the model

const char *kElementNames[] = {"FILE",       "BRANCH", "BRANCH_START", "NO_BRANCH", "DECISION",
                               "SHORTCUT",   "ALT",    "ALT_END",      "CONDITION", "POPUP",
                               "POPUP_BODY", "ANCHOR", "JUMP",         "COMMENT",   "TEXT"};
// clang-format off
const char *kNodeNames[] = {
    "?", "FILE", "CLASS", "PACKAGE_SPEC", "PACKAGE", "PACKAGE_GEN", "PACKAGE_INST", "TASK_TYPE",
    "TASK_OBJECT", "TASK", "FUNCTION_DECL", "FUNCTION", "FUNCTION_GEN", "FUNCTION_INST",
    "CONSTRUCTOR", "DESTRUCTOR", "METHOD", "PROCEDURE_DECL", "PROCEDURE", "PROCEDURE_GEN",
    "PROCEDURE_INST", "PROTECTED_TYPE", "PROTECTED_OBJECT", "PROTECTED", "ENTRY_DECL", "ENTRY_BODY",
    "LABEL", "DECLARE", "STATE", "TRANSITION", "CAPSULE", "CHOICE_POINT",
};
// clang-format on
const char *kKeys[] = {"TP", "TA", "TB", "TE"};

std::string name(const PoolEntry *p) { return p ? p->text : "<null>"; }

// Infix text of an expression. In a branch's expression a leaf resolved to a branch shows that
// branch's number (the reader resolves compound branches once their statement is complete);
// elsewhere a resolved leaf (a decision's types) shows as "<resolved>".
std::string exprText(const Expr *e, bool branchLeaves = false) {
  if (!e) return "?";
  auto binary = [branchLeaves](const Expr *x, const char *op) {
    return "(" + exprText(x->left, branchLeaves) + op + exprText(x->right, branchLeaves) + ")";
  };
  switch (e->kind) {
    case EXPR_ID:
      if (!e->resolved) return std::to_string(e->value);
      if (branchLeaves && ResolvedBranch(e)->expr)
        return std::to_string(ResolvedBranch(e)->expr->value);
      return "<resolved>";
    case EXPR_SUM:
      return exprText(e->left, branchLeaves) + "+" + exprText(e->right, branchLeaves);
    case EXPR_OR:
      return binary(e, "|");
    case EXPR_AND:
      return binary(e, "&");
    case EXPR_GROUP:
      return "[" + exprText(e->left, branchLeaves) + "]";
    case EXPR_UNCOUNTED:
      return "![" + exprText(e->left, branchLeaves) + "]";
    case EXPR_RANGE:
      if (e->resolved) return "<range>";
      return exprText(e->left, branchLeaves) + ".." + exprText(e->right, branchLeaves);
    case EXPR_ELEMENT:
      return "e" + std::to_string(e->value);
  }
  return "<bad expr>";
}

std::string typeExprText(const Expr *e) {
  if (e && e->kind == EXPR_ID && e->resolved) return name(ResolvedType(e)->name);
  if (e && e->kind == EXPR_SUM) return typeExprText(e->left) + "+" + typeExprText(e->right);
  return exprText(e);
}

std::string branchText(const Branch *b) {
  if (!b) return "<no branch>";
  std::string s =
      std::string(kKeys[b->key & 3]) + " " + exprText(b->expr, true) + " " + name(b->type->name);
  if (b->flags) s += " flags " + std::to_string(b->flags);
  return s;
}

void renderLink(const Link *l, int depth, std::string &out) {
  std::string pad(2 * depth, ' ');
  out += pad + kNodeNames[l->kind] + " " + name(l->name) + " line " + std::to_string(l->line) +
         " cells " + std::to_string(l->countCells);
  out += " metrics";
  for (const MetricEntry *m = l->baseMetrics; m; m = m->next) {
    out += ' ';
    out += std::to_string(m->index);
  }
  for (const LinkAnchor *a = l->anchors; a; a = a->next)
    out += " anchor " + name(a->id) + "@" + std::to_string(a->line);
  out += "\n";
  for (const Branch *b = l->branches; b; b = b->next) out += pad + "  = " + branchText(b) + "\n";
  for (const Link *c = l->firstChild; c; c = c->nextSibling) {
    EXPECT_EQ(c->parent, l);
    renderLink(c, depth + 1, out);
  }
}

void renderElements(const Element *e, int depth, std::string &out) {
  for (; e; e = e->nextSibling) {
    std::string line = std::string(2 * depth, ' ') + kElementNames[e->kind - ELT_FILE];
    switch (e->kind) {
      case ELT_TEXT: {
        const Text *t = static_cast<const Text *>(e->payload);
        char state[8];
        std::snprintf(state, sizeof state, "%02X", t->state);
        line += " \"" + visible(EntryText(t->text)) + "\" " + state;
        EXPECT_EQ(t->owner, e);
        break;
      }
      case ELT_BRANCH:
      case ELT_BRANCH_START:
        line += " " + branchText(static_cast<const Branch *>(e->payload));
        break;
      case ELT_DECISION: {
        const Decision *d = static_cast<const Decision *>(e->payload);
        line += " types " + typeExprText(d->types) + " outcomes " + exprText(d->outcomes) +
                " default " + std::to_string(d->defaultId);
        break;
      }
      case ELT_SHORTCUT: {
        const Shortcut *s = static_cast<const Shortcut *>(e->payload);
        line += std::string(" ") + kKeys[s->key & 3] + " -> " + branchText(ResolvedBranch(s->ref));
        break;
      }
      case ELT_ANCHOR:
        line += " " + name(static_cast<const LinkAnchor *>(e->payload)->id);
        break;
      case ELT_JUMP:
        line += " " + name(static_cast<const Jump *>(e->payload)->id);
        break;
      default:
        break;
    }
    out += line + "\n";
    if (e->firstChild) {
      EXPECT_EQ(e->firstChild->parent, e);
      renderElements(e->firstChild, depth + 1, out);
    }
    if (e->kind == ELT_POPUP) {
      const Popup *p = static_cast<const Popup *>(e->payload);
      out += std::string(2 * depth + 2, ' ') + "last \"" + visible(EntryText(p->lastTextId->text)) +
             "\", body:\n";
      EXPECT_EQ(p->body->payload, e);
      renderElements(p->body->firstChild, depth + 2, out);
    }
  }
}

// The whole of one Drik: header, types, links, element tree; checks the text list against the
// tree on the way.
std::string render(const Drik *d) {
  char keys[64];
  std::snprintf(keys, sizeof keys, " ft %08X dc %08X", d->ft, d->dc);
  std::string out = "drik " + name(d->keyText) + " " + name(d->sourceDir) + name(d->sourceName) +
                    " date " + std::to_string(d->date) + keys + " bitcond " +
                    std::to_string(d->hasBitCond) + "\n";
  for (const CoverageTypeGroup *g = d->coverageTypes; g; g = g->next) {
    out += "types";
    for (const CoverageType *t = g->first; t; t = t->next) {
      out += ' ';
      out += name(t->name) + "(" + (t->shortcut ? std::string(1, char(t->shortcut)) : "") +
             (t->shown ? "" : " hidden") + " =" + exprText(t->expr) + " cell " +
             std::to_string(t->cell) + ")";
    }
    out += "\n";
  }
  for (const Link *l = d->firstLink; l; l = l->nextSibling) {
    EXPECT_EQ(l->drik, d);
    renderLink(l, 0, out);
  }
  EXPECT_EQ(d->tree->kind, ELT_FILE);
  EXPECT_EQ(d->tree->payload, d);
  renderElements(d->tree->firstChild, 0, out);
  int texts = 0;
  for (const Text *t = d->texts; t; t = t->next) {
    if (t->next) {
      EXPECT_EQ(t->next->prev, t);
    }
    ++texts;
  }
  out += "texts " + std::to_string(texts) + "\n";
  return out;
}

class FdcReaderTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    gMessages.clear();
    SetMessageCallback(captureMessage);
  }
  void TearDown() override {
    FreeDriks();
    FreeExecErrorList(execErrors_);
    SetMessageCallback(nullptr);
    ModelTest::TearDown();
  }

  // Reads an FDC file held in memory as "t.fdc", first line (the version line) included.
  Drik *Read(const std::string &content) {
    content_ = content;
    return ReadWith(NewMemoryReader("t.fdc", content_.data(), content_.size()));
  }
  // Reads a file of tests/data/fdc.
  Drik *ReadFixture(const std::string &file) {
    path_ = std::string(TINCTOR_TEST_DATA) + "/fdc/" + file;
    return ReadWith(NewFileReader(path_.c_str()));
  }
  Drik *ReadWith(FileReader *reader) {
    FreeDriks();
    EXPECT_TRUE(reader->open(reader));
    char version[64];
    EXPECT_NE(reader->gets(version, sizeof version, reader), nullptr);
    driks_ = ReadFdcFile(reader, &execErrors_, nullptr, 2, &summary_);
    FreeFileReader(reader);
    return driks_;
  }
  void FreeDriks() {
    while (driks_) {
      Drik *next = driks_->next;
      FreeDrik(driks_);
      driks_ = next;
    }
  }

  std::string content_;
  std::string path_;
  Drik *driks_ = nullptr;
  ExecErrorEntry *execErrors_ = nullptr;
  FdcReadSummary summary_{};  // what the last read counted
};

// A statement of two lines with the given items (which may span more lines): the header
// declares the elementary types 1 (Statements) and 2 (Calls); the optional clauses go where
// they belong.
std::string Statement(const std::string &items, const std::string &checksum = "",
                      const std::string &errors = "", const std::string &encoding = "") {
  return "@RIK " + encoding + " TOKEN = \"t\" SRC = \"t.c\" DIR = \"/no/such/dir/\" DATE = 1 " +
         checksum + " SUMS (\"&Statements\" = 1, \"&Calls\" = 2) " + errors + "\n" + items +
         " /RIK@\n";
}
std::string File(const std::string &body) { return "VE 2.0a\n" + body; }
std::string Repeat(const std::string &text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// ---- The model

TEST_F(FdcReaderTest, BuildsTheModelOfAStatement) {
  Drik *d = ReadFixture("model.fdc");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->next, nullptr);
  EXPECT_TRUE(gMessages.empty());
  // CHECKSUM = 5 & 77: ft is 77, dc is 5 over the fold of "model" ("mode", "l").
  EXPECT_EQ(render(d), R"~(drik model /no/such/dir/m.c date 1000 ft 0000004D dc 016F6460 bitcond 0
types Statements(S =1 cell 0) Calls(C hidden =2 cell 1) Decisions(D =3 cell 2)
types Total( =1+2+3 cell 3) Label( =? cell -1)
FILE m.c line 1 cells 4 metrics 0 6
  = TE (1|(2&![3])) Statements
  FUNCTION f line 2 cells 4 metrics 2 4 anchor f_start@4
    = TA 2 Calls
    = TP 1 Statements
    = TB 7 Decisions
    = TB 8 Decisions flags 1
TEXT "/* m.c */" 00
TEXT "\n" 00
TEXT "int f(int a)" 00
TEXT "\n" 00
TEXT "{" 00
TEXT "\n" 00
ANCHOR f_start
  TEXT "<null>" 40
BRANCH TP 1 Statements
  TEXT "  if (a)" 02
  BRANCH TA 2 Calls
    TEXT " g();" 02
DECISION types Decisions outcomes (7|8) default 9
  BRANCH TB 7 Decisions
    TEXT " a > 0" 02
  BRANCH TB 8 Decisions flags 1
    TEXT " || b" 02
    SHORTCUT TB -> TB 8 Decisions flags 1
TEXT "\n  " 00
TEXT "return" 00
NO_BRANCH
  TEXT " 0" 00
TEXT "<null>" 04
TEXT ";" 00
TEXT "\n" 00
COMMENT
  TEXT "/* ok */" 00
TEXT "\n" 00
ALT
  TEXT "<null>" 10
  TEXT "old();" 00
  TEXT "\n" 00
TEXT "new();" 00
TEXT "\n" 00
ALT_END
POPUP
  TEXT " details" 20
  last " details", body:
    TEXT "body line" 00
    TEXT "\n" 00
JUMP f_start
  TEXT " again" 00
TEXT "\n" 00
TEXT "}" 00
TEXT "\n" 00
BRANCH TE (1|(2&![3])) Statements
  TEXT "x" 02
texts 28
)~");
  // ERRORS 3, 259 (the same identifier) and 4.
  std::string errors;
  for (ExecErrorEntry *e = execErrors_; e; e = e->next)
    errors += std::to_string(e->id) + "=" + name(e->name) + " ";
  EXPECT_EQ(errors, "3=overflow 4=underflow ");
}

TEST_F(FdcReaderTest, TwoStatementsGiveTwoDriksNewestFirst) {
  Drik *second = ReadFixture("two_statements.fdc");
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->next, nullptr);
  EXPECT_EQ(second->next->next, nullptr);
  EXPECT_TRUE(gMessages.empty());
  // Without CHECKSUM: dc is the fold of the TOKEN text over 0, ft the key of DIR then SRC.
  uint32_t dc = 0;
  FoldKeyText(&dc, "two");
  EXPECT_EQ(second->dc, dc);
  EXPECT_EQ(second->ft, PathKey("/no/such/dir/two.c"));
  // Each statement's links and listing lines are its own: the second starts again at line 1.
  std::string both = render(second) + render(second->next);
  EXPECT_EQ(both.substr(both.find('\n') + 1), R"~(FILE two.c line 1 cells 0 metrics
TEXT "only line" 00
TEXT "\n" 00
texts 2
drik one /no/such/dir/one.c date 1 ft 3839411A dc 6F6E6500 bitcond 0
types Statements(S =1 cell 0)
FILE one.c line 1 cells 1 metrics
  FUNCTION g line 3 cells 1 metrics
    = TP 1 Statements
TEXT "line 1" 00
TEXT "\n" 00
TEXT "line 2" 00
TEXT "\n" 00
TEXT "line 3" 00
TEXT "\n" 00
BRANCH TP 1 Statements
  TEXT "x" 02
texts 7
)~");
}

TEST_F(FdcReaderTest, BranchStartNestsTheItemsThatFollowIt) {
  Drik *d = Read(File(Statement(R"(NODE TYPE = FILE NAME = "f"
BRANCH MARK = TP ID = 2 SUM = 1 @a@ BRANCH START MARK = TP ID = 3 SUM = 1 @b@
BRANCH MARK = TP ID = 4 SUM = 1 BRANCH START MARK = TA ID = 5 SUM = 2 @c@ /BRANCH
/BRANCH @d@ /NODE)")));
  ASSERT_NE(d, nullptr);
  std::string out = render(d);
  EXPECT_EQ(out.substr(out.find("BRANCH")), R"~(BRANCH TP 2 Statements
  TEXT "a" 02
  BRANCH TP 3 Statements
    TEXT "b" 02
    BRANCH TP 4 Statements
      BRANCH TA 5 Calls
        TEXT "c" 02
TEXT "d" 00
texts 4
)~");
}

// Line ends after -ALT and before /ALT, and in a popup body, are not listing lines; those
// between ALT and -ALT and in a popup head are.
TEST_F(FdcReaderTest, ListingLinesSkipAlternativesAndPopupBodies) {
  Drik *d = Read(File(Statement(R"(NODE TYPE = FILE NAME = "f" @a
@ALT @b
@-ALT @c
@/ALT POPUP @d
@-POPUP @e
@/POPUP NODE TYPE = FUNCTION NAME = "g" @z@ /NODE LINK NAME = "after" /NODE)")));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->firstLink->firstChild, nullptr);
  EXPECT_EQ(d->firstLink->firstChild->line, 4u);
  EXPECT_EQ(d->firstLink->anchors->line, 4u);
  EXPECT_EQ(summary_.countLines, 1);
}

// The column stack is pushed as soon as -ALT and -POPUP are read, before the next text is
// scanned, and popped at /ALT and before /POPUP: tabs expand from column 0 inside, and from the
// column reached before outside.
TEST_F(FdcReaderTest, TabsExpandFromTheirOwnColumnInAlternativesAndPopupBodies) {
  Drik *d = Read(File(Statement(
      "NODE TYPE = FILE NAME = \"f\" @ab@ ALT -ALT @\tc@ /ALT @\td@ POPUP @h@ -POPUP @\te@ /POPUP"
      " @\tg@ /NODE")));
  ASSERT_NE(d, nullptr);
  std::string out = render(d);
  EXPECT_EQ(out.substr(out.find("TEXT")), R"~(TEXT "ab" 00
ALT
  TEXT "<null>" 10
TEXT "        c" 00
ALT_END
TEXT "      d" 00
POPUP
  TEXT "h" 20
  last "h", body:
    TEXT "        e" 00
TEXT "      g" 00
texts 5
)~");
}

TEST_F(FdcReaderTest, MarkGivesTheHitClass) {
  Drik *d = Read(File(Statement(R"(NODE TYPE = CAPSULE NAME = "c"
BRANCH MARK = TP ID = 1 SUM = 1 @a@ /BRANCH BRANCH MARK = TA ID = 2 SUM = 1 @b@ /BRANCH
BRANCH MARK = TB ID = 3 SUM = 1 @c@ /BRANCH BRANCH MARK = TE ID = 4 SUM = 1 @d@ /BRANCH
/NODE)")));
  ASSERT_NE(d, nullptr);
  std::string keys;
  for (Branch *b = d->firstLink->branches; b; b = b->next)
    keys += std::to_string(b->key) + exprText(b->expr) + " ";
  EXPECT_EQ(keys, "01 12 23 34 ");
  EXPECT_EQ(d->firstLink->kind, NODE_CAPSULE);
}

// Every kind keyword gives its number in the TYPE clause of a node.
TEST_F(FdcReaderTest, KindKeywordsGiveTheirNumbers) {
  std::string items;
  for (int kind = 1; kind <= 31; ++kind)
    items += std::string("NODE TYPE = ") + kNodeNames[kind] + " NAME = \"n\" @x@ /NODE\n";
  Drik *d = Read(File(Statement(items)));
  ASSERT_NE(d, nullptr);
  int kind = 1;
  for (Link *l = d->firstLink; l; l = l->nextSibling, ++kind) EXPECT_EQ(l->kind, kind);
  EXPECT_EQ(kind, 32);
}

TEST_F(FdcReaderTest, MetricsGoToTheNodeInIndexOrder) {
  Drik *d = Read(File(Statement(R"(NODE TYPE = FILE NAME = "f"
HALS = 10, 20, 50, 60 VG = 3 LINES = 100, 50, 10, 20, 20, 5 INST = 7, 2 @x@
NODE TYPE = FUNCTION NAME = "g" @y@ /NODE /NODE)")));
  ASSERT_NE(d, nullptr);
  Link *f = d->firstLink;
  std::string indices;
  for (MetricEntry *m = f->baseMetrics; m; m = m->next) indices += std::to_string(m->index);
  EXPECT_EQ(indices, "0246");
  EXPECT_EQ(static_cast<VgRecord *>(GetMetricRecord(f->baseMetrics, METRIC_VG))->vg, 3u);
  auto *inst = static_cast<InstRecord *>(GetMetricRecord(f->baseMetrics, METRIC_INST));
  EXPECT_EQ(inst->instructions, 7u);
  EXPECT_EQ(inst->nesting, 2u);
  auto *lines = static_cast<LinesRecord *>(GetMetricRecord(f->baseMetrics, METRIC_LINES));
  EXPECT_EQ(lines->sourceTotal, 60u);
  EXPECT_EQ(lines->comments, 5u);
  auto *hals = static_cast<HalsRecord *>(GetMetricRecord(f->baseMetrics, METRIC_HALS));
  EXPECT_EQ(hals->N2, 60u);
  EXPECT_EQ(f->firstChild->baseMetrics, nullptr);
}

TEST_F(FdcReaderTest, ErrorsKeepTheFirstNameOfAnIdentifier) {
  ExecErrorEntry *earlier = CheckedNew<ExecErrorEntry>();
  earlier->id = 2;
  earlier->name = Intern("earlier");
  execErrors_ = earlier;
  ASSERT_NE(Read(File(Statement("NODE TYPE = FILE NAME = \"f\" @x@ /NODE", "",
                                "ERRORS 1 = \"first\", 257 = \"second\", 2 = \"two\""))),
            nullptr);
  std::string errors;
  for (ExecErrorEntry *e = execErrors_; e; e = e->next)
    errors += std::to_string(e->id) + "=" + name(e->name) + " ";
  EXPECT_EQ(errors, "2=earlier 1=first ");
}

TEST_F(FdcReaderTest, LatinEncodingDecodesTextsButKeysTheRawSourceBytes) {
  Drik *d = Read(File(
      "@RIK ENCODING = \"ISO-8859-1\" TOKEN = \"caf\xE9\" SRC = \"\xE9.c\" DIR = \"/no/such/\"\n"
      "DATE = 1 NODE TYPE = FILE NAME = \"\xE0\" @d\xE9j\xE0@ /NODE /RIK@\n"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(name(d->encoding), "ISO-8859-1");
  EXPECT_EQ(name(d->keyText), "caf\xC3\xA9");
  EXPECT_EQ(name(d->sourceName), "\xC3\xA9.c");
  EXPECT_EQ(name(d->firstLink->name), "\xC3\xA0");
  EXPECT_EQ(Str(d->texts), "d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(d->ft, PathKey("/no/such/\xE9.c"));
  uint32_t dc = 0;
  FoldKeyText(&dc, "caf\xC3\xA9");
  EXPECT_EQ(d->dc, dc);
}

TEST_F(FdcReaderTest, UnknownEncodingLeavesTheCodecUnchanged) {
  const std::string items = "NODE TYPE = FILE NAME = \"n\xE9\" @t\xE9xt@ /NODE";
  Drik *plain = Read(File(Statement(items)));
  ASSERT_NE(plain, nullptr);
  PoolEntry *nodeName = plain->firstLink->name;
  PoolEntry *text = plain->texts->text;
  Drik *unknown = Read(File(Statement(items, "", "", "ENCODING = \"no-such-codec\"")));
  ASSERT_NE(unknown, nullptr);
  EXPECT_TRUE(gMessages.empty());
  EXPECT_EQ(unknown->firstLink->name, nodeName);
  EXPECT_EQ(unknown->texts->text, text);
}

TEST_F(FdcReaderTest, ChecksumGivesTheKeys) {
  struct Case {
    const char *clause;
    uint32_t dcStart;
    bool ftGiven;
  } cases[] = {{"", 0, false}, {"CHECKSUM = 9", 9, false}, {"CHECKSUM = 9 & 4242", 9, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clause);
    Drik *d = Read(File(Statement("NODE TYPE = FILE NAME = \"f\" @x@ /NODE", c.clause)));
    ASSERT_NE(d, nullptr);
    uint32_t dc = c.dcStart;
    FoldKeyText(&dc, "t");
    EXPECT_EQ(d->dc, dc);
    EXPECT_EQ(d->ft, c.ftGiven ? 4242u : PathKey("/no/such/dir/t.c"));
  }
}

TEST_F(FdcReaderTest, LexicalErrorIsNotCounted) {
  Drik *d = Read(File(Statement("NODE TYPE = FILE NAME = \"f\" # @x@ /NODE")));
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(gMessages, std::vector<std::string>{"VEZODI_MSG_LEXICAL_ERROR: # | [t.fdc:3] | "});
}

TEST_F(FdcReaderTest, BitCondExpandsInsideANode) {
  Drik *d = Read(File(Statement(R"(NODE TYPE = FILE NAME = "f" @if (a && b)@
BITCOND = (@ {@, @ c@, @ p@, @;@, @ v:@, @ @, "A..", 10, TB, 1, 2, @a@, @b@) @ }@ /NODE)")));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->hasBitCond, 1);
  // Conditions a and b each have a couple (vectors 2, 3 and 1, 3 from the base 10), whose range
  // elements now name the shared vector branches; vector 0 is in no couple and is listed.
  std::string branches;
  for (Branch *b = d->firstLink->branches; b; b = b->next) branches += branchText(b) + "; ";
  EXPECT_EQ(branches,
            "TB (12&13) Statements; TB 12 Calls; TB 13 Calls; TB (11&13) Statements; "
            "TB 11 Calls; TB 10 Calls; ");
}

// ---- Errors

struct ErrorCase {
  const char *title;
  std::string content;
  std::vector<std::string> messages;
};
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.title; }

class FdcErrorTest : public FdcReaderTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FdcErrorTest, ReportsAndYieldsNothing) {
  EXPECT_EQ(Read(GetParam().content), nullptr);
  EXPECT_EQ(gMessages, GetParam().messages);
  EXPECT_EQ(summary_.errorCount, static_cast<int>(GetParam().messages.size()));
}

const std::string kOne = Statement("NODE TYPE = FILE NAME = \"one\" @x@ /NODE");

INSTANTIATE_TEST_SUITE_P(
    Fdc, FdcErrorTest,
    ::testing::Values(
        ErrorCase{"NoStatement",
                  "VE 2.0a\nno statement here\n",
                  {syntax("syntax error near", "<end-of-file>", 3)}},
        ErrorCase{"UnfinishedStatement",
                  File(Statement("NODE TYPE = FILE NAME = \"f\" @x@")),
                  {syntax("syntax error near", "/RIK", 3)}},
        // The first statement is complete, the file still yields nothing; the third
        // statement's error is reported too.
        ErrorCase{"SecondStatement",
                  File(kOne + Statement("NODE TYPE = FILE NAME = \"f\" @x@ /NODE /NODE") +
                       Statement("NODE TYPE = 3 NAME = \"g\" @y@ /NODE")),
                  {syntax("syntax error near", "/NODE", 5), syntax("syntax error near", "3", 7)}},
        // After an error, errors are reported again only once three tokens were shifted.
        ErrorCase{"WithinThreeTokens",
                  File(Statement("NODE TYPE = FILE NAME = 7 @x@ 9 @y@ /NODE")),
                  {syntax("syntax error near", "7", 3)}},
        ErrorCase{"AfterThreeTokens",
                  File(Statement("NODE TYPE = FILE NAME = 7 @x@ @y@ @z@ 9 /NODE")),
                  {syntax("syntax error near", "7", 3), syntax("syntax error near", "9", 3)}},
        ErrorCase{"MarkWithANumber",
                  File(Statement("NODE TYPE = FILE NAME = \"f\"\n"
                                 "BRANCH MARK = 5 ID = 1 SUM = 1 @x@ /BRANCH /NODE")),
                  {syntax("syntax error near", "5", 4)}},
        ErrorCase{
            "BranchOutsideNode",
            File(Statement("BRANCH MARK = TP ID = 1 SUM = 1 @x@ /BRANCH\n"
                           "SHORTCUT MARK = TP ID = 1")),
            {syntax("Semantic assertion failed : branch outside of any node on", "/BRANCH", 3),
             syntax("Semantic assertion failed : shortcut outside of any node on", "1", 4)}},
        ErrorCase{
            "BranchStartPlacement",
            File(Statement("NODE TYPE = FILE NAME = \"f\"\n"
                           "BRANCH START MARK = TP ID = 1 SUM = 1\n"
                           "BRANCH MARK = TP ID = 2 SUM = 1 @a@\n"
                           "BRANCH START MARK = TP ID = 3 SUM = 1 @b@\n"
                           "BRANCH MARK = TP ID = 4 SUM = 1 BRANCH START MARK = TA ID = 5 "
                           "SUM = 2 @c@ /BRANCH\n"
                           "/BRANCH\n"
                           "BRANCH START MARK = TP ID = 6 SUM = 1 @d@ /NODE")),
            {syntax("Semantic assertion failed : branch start outside of any branch on", "1", 4),
             syntax("Semantic assertion failed : branch start outside of any branch on", "1", 9)}},
        ErrorCase{"AltWithoutEnd",
                  File(Statement("NODE TYPE = FILE NAME = \"f\" /ALT @a@\n"
                                 "ALT @x@ -ALT @y@\n"
                                 "ALT -ALT\n"
                                 "/ALT /ALT /NODE")),
                  {syntax("/ALT without corresponding ALT and -ALT on", "/ALT", 3),
                   syntax("ALT and -ALT without corresponding /ALT on", "-ALT", 5),
                   syntax("/ALT without corresponding ALT and -ALT on", "/ALT", 6)}},
        ErrorCase{"PopupWithoutText",
                  File(Statement("NODE TYPE = FILE NAME = \"f\" POPUP @\n"
                                 "@ BRANCH UNREACHABLE -POPUP @b@ /POPUP /NODE")),
                  {syntax("No LastTextId in popup on", "/POPUP", 4)}},
        ErrorCase{"LinkAndJumpOutsideNode",
                  File(Statement("LINK NAME = \"a\" JUMP NAME = \"a\" @x@ /JUMP")),
                  {syntax("Semantic error : link outside of any node on", "\"a\"", 3),
                   syntax("Semantic error : jump outside of any node on", "/JUMP", 3)}},
        ErrorCase{"BitCondOutsideNode",
                  File(Statement("BITCOND = (@r@, @c@, @p@, @s@, @h@, @v@, \"A..\", 10, TP, 1, 2,"
                                 " @a@, @b@)")),
                  {syntax("Semantic assertion failed : branch outside of any node on", ")", 3)}},
        ErrorCase{"BitCondWithMoreTextsThanConditions",
                  File(Statement("NODE TYPE = FILE NAME = \"f\" @x@\n"
                                 "BITCOND = (@r@, @c@, @p@, @s@, @h@, @v@, \"A..\", 10, TP, 1, 2,"
                                 " @a@, @b@, @c@) /NODE")),
                  {syntax("More condition texts than conditions in BITCOND on", ")", 4)}},
        // After an error no branch is made, but the refusal is still reported.
        ErrorCase{"BitCondAfterAnError",
                  File(Statement("NODE TYPE = 1 NAME = \"f\" @x@\n"
                                 "BITCOND = (@r@, @c@, @p@, @s@, @h@, @v@, \"A..\", 10, TP, 1, 2,"
                                 " @a@, @b@) BITCOND = (@r@, @c@, @p@, @s@, @h@, @v@, \".\", 10,"
                                 " TP, 1, 2, @a@, @b@) /NODE")),
                  {syntax("syntax error near", "1", 3),
                   syntax("More condition texts than conditions in BITCOND on", ")", 4)}},
        // An ALT without /ALT keeps its column pushed into the next statement: after an error
        // the 257th push is dropped rather than taken for an internal error.
        ErrorCase{"ColumnStackAfterAnError",
                  File(Statement("NODE TYPE = 1 NAME = \"f\" @x@ /NODE") +
                       Repeat(Statement("NODE TYPE = FILE NAME = \"f\" ALT -ALT @x@ /NODE"), 300)),
                  {syntax("syntax error near", "1", 3)}},
        // Values made up by the recovery (type 0, a null expression) go into no branch.
        ErrorCase{"RecoveredValues",
                  File(Statement("NODE TYPE = FILE NAME = \"f\"\n"
                                 "BRANCH MARK = TP ID = 1 | x SUM = 1 @a@ /BRANCH\n"
                                 "BRANCH MARK = TP ID = 2 SUM = y @b@ /BRANCH\n"
                                 "DECISION SUM = 1 ID = z BRANCH MARK = TP ID = 3 SUM = 1\n"
                                 "BRANCH START MARK = TP ID = 4 SUM = 9 @c@ /BRANCH /DECISION"
                                 " /NODE")),
                  {syntax("syntax error near", "x", 4), syntax("syntax error near", "y", 5),
                   syntax("syntax error near", "z", 6)}}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return info.param.title; });

// Inconsistencies that valid syntax can express end the run.
TEST_F(FdcReaderTest, MetricGivenTwiceIsAnInternalError) {
  EXPECT_INTERNAL_ERROR(
      Read(File(Statement("NODE TYPE = FILE NAME = \"f\" VG = 1 INST = 1, 2 VG = 2 @x@ /NODE"))),
      "AddBaseMetric() : don't use twice the same metric for one node !");
}

TEST_F(FdcReaderTest, DecisionOutcomesMustBeAnOr) {
  EXPECT_INTERNAL_ERROR(
      Read(File(Statement("NODE TYPE = FILE NAME = \"f\" DECISION SUM = 1 ID = 1 & 2\n"
                          "BRANCH MARK = TP ID = 1 SUM = 1 @x@ /BRANCH /DECISION /NODE"))),
      "Bad decision in FDC file, operator must be a |");
}

TEST_F(FdcReaderTest, AlternativesLeftOpenOverflowTheColumnStack) {
  EXPECT_INTERNAL_ERROR(
      Read(File(Repeat(Statement("NODE TYPE = FILE NAME = \"f\" ALT -ALT @x@ /NODE"), 257))),
      "Too many columns pushed");
}

TEST_F(FdcReaderTest, BranchOfAnUndeclaredTypeIsAnInternalError) {
  EXPECT_INTERNAL_ERROR(
      Read(File(Statement("NODE TYPE = FILE NAME = \"f\" BRANCH MARK = TP ID = 1 SUM = 9 @x@"
                          " /BRANCH /NODE"))),
      "No existing selectable coverage type for a branch\n");
}

// ---- Limits

// n copies of open, then inner, then n copies of close.
std::string Nested(const std::string &open, const std::string &inner, const std::string &close,
                   int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += inner;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

const std::string kNodeOpen = "NODE TYPE = FILE NAME = \"n\" ";
const std::string kBranchOpen = "BRANCH MARK = TP ID = 1 SUM = 1 ";

// The parse stack allows close to 2000 nested nodes or branches (10000 entries, five per
// level); nesting that needs one entry per level, as comments do, goes to almost 10000.
TEST_F(FdcReaderTest, DeepNestingWithinTheBoundIsRead) {
  Drik *nodes = Read(File(Statement(Nested(kNodeOpen, "@x@", " /NODE", 1990))));
  ASSERT_NE(nodes, nullptr);
  int depth = 0;
  for (Link *l = nodes->firstLink; l; l = l->firstChild) ++depth;
  EXPECT_EQ(depth, 1990);
  ASSERT_NE(
      Read(File(Statement(kNodeOpen + Nested(kBranchOpen, "@x@", " /BRANCH", 1990) + " /NODE"))),
      nullptr);
  EXPECT_NE(Read(File(Statement(Nested("COMMENT ", "@x@", " /COMMENT", 9900)))), nullptr);
  EXPECT_TRUE(gMessages.empty());
}

// One level per line after the outer node on line 3. Fifteen entries stand on the stack below
// the first level (the statement's header and the outer node); a node or branch level takes five
// and one more while its name or its ID number is being read, a comment level one: the 10000th
// entry is the name of node level 1997, the ID number of branch level 1997, comment level 9985.
TEST_F(FdcReaderTest, DeepNestingPastTheBoundOverflows) {
  struct Case {
    const char *open, *close;
    std::string message;
  } cases[] = {
      {"NODE TYPE = FILE NAME = \"n\"\n", "/NODE\n", syntax("yacc stack overflow", "\"n\"", 1999)},
      {"BRANCH MARK = TP ID = 1 SUM = 1\n", "/BRANCH\n", syntax("yacc stack overflow", "1", 1999)},
      {"COMMENT\n", "/COMMENT\n", syntax("yacc stack overflow", "COMMENT", 9987)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.open);
    gMessages.clear();
    EXPECT_EQ(Read(File(Statement(kNodeOpen + Nested(c.open, "@x@\n", c.close, 100000) + "/NODE"))),
              nullptr);
    EXPECT_EQ(gMessages, std::vector<std::string>{c.message});
  }
}

// Left-recursive rules build million-term expressions without growing the parse stack; every
// walk over them (sharing, freeing) is iterative.
TEST_F(FdcReaderTest, MillionTermExpressionsAreReadAndFreed) {
  constexpr int kTerms = 1000000;
  std::string expr = "1", sum = "1";
  expr.reserve(kTerms * 10);
  sum.reserve(kTerms * 10);
  for (int i = 2; i <= kTerms; ++i) {
    expr += " | " + std::to_string(i);
    sum += " + " + std::to_string(i);
  }
  Drik *d =
      Read(File("@RIK TOKEN = \"t\" SRC = \"t.c\" DIR = \"/no/such/dir/\" DATE = 1\n"
                "SUMS (\"&S\" = 1, \"Sum\" = " +
                sum +
                ")\n"
                "NODE TYPE = FILE NAME = \"f\" BRANCH MARK = TP ID = " +
                expr + " SUM = 1 @x@ /BRANCH /NODE /RIK@\n"));
  ASSERT_NE(d, nullptr);
  int depth = 0;
  for (Expr *e = d->firstLink->branches->expr; e->kind == EXPR_OR; e = e->left) ++depth;
  EXPECT_EQ(depth, kTerms - 1);
  depth = 0;
  for (Expr *e = d->coverageTypes->first->next->expr; e->kind == EXPR_SUM; e = e->left) ++depth;
  EXPECT_EQ(depth, kTerms - 1);
}

// The grammar declares the lexer's token kinds under the same numbers.
TEST(FdcGrammarTokens, AgreeWithTheLexer) {
  std::vector<int> tokens = {FDC_END, '=', ',', '+', '|', '&', '(', ')', '!'};
  for (int t = RIK_OPEN; t <= FDC_LAST_KEYWORD; ++t) tokens.push_back(t);
  for (int t : tokens) EXPECT_STREQ(FdcGrammarTokenName(t), FdcTokenName(t)) << t;
  for (int t : std::vector<int>{-1, 1, 'A', 256, 257, FDC_LAST_KEYWORD + 1})
    EXPECT_STREQ(FdcGrammarTokenName(t), "<unknown token>") << t;
}

// A damaged file yields nothing exactly when an error was reported, never ends the run, and
// leaves nothing allocated (checked by the leak sanitizer): the file cut at every byte, and every
// byte outside quoted strings replaced by a letter (strings hold a BITCOND's expression, which
// a letter could turn into an internal error).
TEST_F(FdcReaderTest, DamagedFilesYieldNothingAndLeakNothing) {
  FILE *f = std::fopen((std::string(TINCTOR_TEST_DATA) + "/fdc/model.fdc").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string model;
  for (int c; (c = std::fgetc(f)) != EOF;) model += static_cast<char>(c);
  std::fclose(f);
  model += Statement(R"(NODE TYPE = FILE NAME = "g" @x@
BITCOND = (@ {@, @ c@, @ p@, @;@, @ v:@, @ @, "A..", 10, TB, 1, 2, @a@, @b@) /NODE)");
  std::vector<bool> inString(model.size());
  bool quoted = false;
  for (size_t i = 0; i < model.size(); ++i) {
    if (model[i] == '"') quoted = !quoted;
    inString[i] = quoted || model[i] == '"';
  }
  size_t version = model.find('\n') + 1;
  auto check = [&](const std::string &damaged) {
    gMessages.clear();
    Drik *d = Read(damaged);
    bool reported = false;
    for (const std::string &m : gMessages) reported |= m.rfind("VEZODI_MSG_SYNTAX_ERROR", 0) == 0;
    EXPECT_EQ(d == nullptr, reported) << damaged;
  };
  for (size_t cut = version; cut < model.size(); ++cut) check(model.substr(0, cut));
  for (size_t i = version; i < model.size(); ++i) {
    if (inString[i]) continue;
    std::string damaged = model;
    damaged[i] = 'Q';
    check(damaged);
  }
}

// A few hundred kilobytes of FDC, one statement of many functions with nested blocks.
TEST_F(FdcReaderTest, ReadsALargeFile) {
  std::string items = "NODE TYPE = FILE NAME = \"big.c\" @/* big */\n@";
  constexpr int kFunctions = 1000;
  for (int i = 0; i < kFunctions; ++i) {
    std::string n = std::to_string(i);
    items += "NODE TYPE = FUNCTION NAME = \"f" + n + "\" VG = 2 INST = 3, 1 @int f" + n +
             "(int a)\n{\n\t@BRANCH MARK = TP ID = " + std::to_string(2 * i) +
             " SUM = 1 @if (a)@ BRANCH MARK = TA ID = 1 | 2 & (3 | !(4)) SUM = 2 @ g(a)@"
             " /BRANCH @;\n\t@ /BRANCH DECISION SUM = 1 BRANCH MARK = TP ID = " +
             std::to_string(2 * i + 1) +
             " SUM = 1 @return a;@ /BRANCH /DECISION COMMENT @ /* done */@ /COMMENT @\n}\n@"
             " /NODE\n";
  }
  items += "/NODE";
  std::string file = File(Statement(items));
  EXPECT_GT(file.size(), 200000u);
  auto start = std::chrono::steady_clock::now();
  Drik *d = Read(file);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(gMessages.empty());
  int functions = 0;
  int branches = 0;
  for (Link *l = d->firstLink->firstChild; l; l = l->nextSibling, ++functions) {
    EXPECT_EQ(l->line, 2u + 5u * functions);  // five listing lines per function
    for (Branch *b = l->branches; b; b = b->next) ++branches;
  }
  EXPECT_EQ(functions, kFunctions);
  EXPECT_EQ(branches, 3 * kFunctions);
  RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace
