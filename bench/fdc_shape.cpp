// The FDC shape recogniser: a recursive-descent reading of the FDC grammar over the lexer's
// tokens, with one token of lookahead scanned only when needed (so that raw strings can be
// switched on between "=" and the string of SRC and DIR, as the reader does). Errors are thrown
// inside and caught at the top: the first syntax error ends the file.
#include "fdc_shape.h"

#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "alpha.h"
#include "files.h"
#include "stx_rik_lexer.h"
#include "stx_rik_tokens.h"

namespace {

// Node kind numbers of TRANSITION and CHOICE_POINT, equal to their 1-based positions in node()'s
// kKinds table.
constexpr uint8_t kTransition = 29, kChoicePoint = 31;

// Thrown only by fail and caught in CheckFdcShape; text already holds the offending token and its
// position.
struct SyntaxError {
  std::string text;
};

// A branch or decision expression.
struct Expr {
  // ID is a number leaf, OR and AND use both left and right, and GROUP and UNCOUNTED wrap a single
  // expression in left; typeSum also uses OR for the '+' of a sum.
  enum Kind { ID, OR, AND, GROUP, UNCOUNTED } kind;
  uint32_t value = 0;
  std::unique_ptr<Expr> left, right;
};

// A leaf of a branch expression, or a shortcut, to be resolved against its link's branches when
// the statement is complete.
struct Reference {
  // link indexes the statement's links, key is the hit class from 0 to 3 (TP, TA, TB, TE), number
  // is the branch id looked up, and what labels the warning.
  int link;
  int key;
  uint32_t number;
  const char *what;
};

// Element kinds the recogniser keeps on its stack, for the popup head rule.
enum Element : char { E_BRANCH = 'B', E_JUMP = 'J', E_OTHER = 'o' };

// The recogniser reads one file's statements into shape_; statement() resets the per-statement
// state, and problems go to errors or warnings, while fail ends the file.
class Recogniser {
 public:
  explicit Recogniser(FdcShapeFile *shape) : shape_(shape) {}

  void File() {
    if (peek() == FDC_END) fail("no RIK statement");
    while (peek() != FDC_END) statement();
  }

 private:
  // Tokens.
  int peek() {
    // A new token is scanned only after the previous one was taken, so a SetRawStrings or
    // SetEncoding call made between take and peek applies to the next token. Every scanned token
    // adds to shape_->tokens.
    if (!have_) {
      token_ = NextToken(&value_);
      text_ = CurrentTokenText();
      have_ = true;
      ++shape_->tokens;
    }
    return token_;
  }
  void take() {
    peek();
    have_ = false;
  }
  [[noreturn]] void fail(const std::string &what) {
    // The reported text is that of the last scanned token, which is the offending lookahead
    // whenever peek came before fail.
    throw SyntaxError{what + " near \"" + (token_ == FDC_END ? "<end-of-file>" : text_) + "\" " +
                      PositionText()};
  }
  void expect(int kind) {
    if (peek() != kind) fail(std::string("expected ") + FdcTokenName(kind));
    take();
  }
  uint32_t number() {
    if (peek() != NUMBER) fail("expected NUMBER");
    uint32_t v = value_.number;
    take();
    return v;
  }
  std::string string() {
    if (peek() != STRING) fail("expected STRING");
    // A STRING token with no text value reads as the empty string.
    std::string s = value_.text ? std::string(value_.text->text, value_.text->length) : "";
    take();
    return s;
  }
  // error and warn record a problem with its position and let reading go on.
  void error(const std::string &what) { shape_->errors.push_back(what + " " + PositionText()); }
  void warn(const std::string &what) { shape_->warnings.push_back(what + " " + PositionText()); }
  // Valid only inside a statement, since st_ is null until the first RIK_OPEN.
  void count(FdcConstruct c) { ++st_->constructs[c]; }

  // Statement.
  void statement();
  void typeGroup();
  std::unique_ptr<Expr> typeSum();
  void requireType(uint32_t id);

  // Items.
  static bool startsItem(int token);
  void items(const char *where);
  void item();
  void node();
  void branch();
  int mark();
  int markValue();
  void decision();
  void shortcut();
  void alt();
  void altEnd();
  void bitCond();
  void popup();
  void anchor();
  void jump();
  void comment();
  void listing(bool templateOnly);
  void text();
  void mainText(bool isTokenText);

  std::unique_ptr<Expr> branchExpr();
  std::unique_ptr<Expr> branchTerm();
  std::unique_ptr<Expr> branchFactor();
  void leaves(const Expr &e, int key, const char *what);
  void finishStatement();

  FdcShapeFile *shape_;
  FdcShapeStatement *st_ = nullptr;
  bool have_ = false;
  int token_ = FDC_END;
  FdcTokenValue value_{};
  std::string text_;

  // Reader state, as the grammar's construction keeps it.
  int currentLink_ = -1;
  int openBranches_ = 0;
  bool pendingAlt_ = false;
  // When zero, line ends do not advance listingLine_ and mainText neither settles a watched line;
  // ALT and popup bodies change it through PushColumn and PopColumn.
  uint8_t countLines_ = 1;
  uint32_t listingLine_ = 1;
  std::set<uint32_t> elementaryTypes_;
  // Stack of the constructs that are currently open, used by mainText to decide whether a text
  // lies directly in a popup head.
  std::vector<char> elements_;
  // Greater than zero while a jump's listing is being read.
  int jumpDepth_ = 0;
  // The node whose next listing line is watched (transition or choice point), and that line.
  int watchLink_ = -1;
  uint32_t watchLine_ = 0;
  bool inBitCond_ = false;
  // Branches of each link by (key, number), their types, and references to check against them.
  std::set<std::tuple<int, int, uint32_t>> branches_;
  // Holds the hit class of the first branch with each (link, type, number), so that a later branch
  // with the same triple but another class draws a warning.
  std::map<std::tuple<int, uint32_t, uint32_t>, int> typedBranches_;  // (link, type, n) -> key
  std::vector<Reference> references_;
  // Collected over all type groups of a statement and checked only after SUMS ends.
  std::vector<uint32_t> sumLeaves_;  // identifiers that sum types add up
  // Popup heads being read: where each head's elements start on elements_; and the texts found
  // so far that could be a head's last text.
  std::vector<size_t> headStart_;
  // Only ever grows; a popup compares its value before and after its head.
  uint64_t headTexts_ = 0;
};

void Recogniser::statement() {
  expect(RIK_OPEN);
  shape_->statements.emplace_back();
  st_ = &shape_->statements.back();
  currentLink_ = -1;
  openBranches_ = 0;
  pendingAlt_ = false;
  listingLine_ = 1;
  elementaryTypes_.clear();
  branches_.clear();
  typedBranches_.clear();
  references_.clear();
  watchLink_ = -1;

  if (peek() == KW_ENCODING) {
    take();
    expect('=');
    st_->encoding = string();
    // The encoding goes to the scanner before peek scans anything further, so the later strings of
    // the statement are decoded with it.
    SetEncoding(st_->encoding.c_str());
    count(FDC_ENCODING);
  }
  expect(KW_TOKEN);
  expect('=');
  st_->token = string();
  expect(KW_SRC);
  expect('=');
  // Raw strings are turned on before the source string is scanned, because expect('=') took the
  // '=' without reading ahead; they go off again once string() has taken the string.
  SetRawStrings(true);
  st_->source = string();
  SetRawStrings(false);
  expect(KW_DIR);
  expect('=');
  SetRawStrings(true);
  st_->directory = string();
  SetRawStrings(false);
  expect(KW_DATE);
  expect('=');
  st_->date = number();
  if (peek() == KW_CHECKSUM) {
    take();
    expect('=');
    // CHECKSUM = a, or a & b; checksumCount records whether there was one number or two.
    st_->checksumCount = 1;
    st_->checksumFirst = number();
    if (peek() == '&') {
      take();
      st_->checksumCount = 2;
      st_->checksumSecond = number();
      count(FDC_CHECKSUM_TWO);
    }
  } else {
    warn("statement without CHECKSUM");
  }
  sumLeaves_.clear();
  if (peek() == KW_SUMS) {
    take();
    typeGroup();
    while (peek() == ',') {
      take();
      typeGroup();
    }
  }
  // A sum may name types declared after it, in its group or a later one.
  for (uint32_t id : sumLeaves_) requireType(id);
  if (peek() == KW_ERRORS) {
    take();
    count(FDC_ERRORS);
    for (;;) {
      // Error table entries are checked for their form but not kept.
      number();
      expect('=');
      string();
      if (peek() != ',') break;
      take();
    }
  }
  items("statement");
  expect(KW_SLASH_RIK);
  expect(LINE_END);
  finishStatement();
}

void Recogniser::typeGroup() {
  expect('(');
  for (;;) {
    // Each entry is a non-empty text, optionally followed by = and a sum; a sum of one number
    // declares an elementary type, while a sum of several adds its numbers to sumLeaves_.
    if (string().empty()) error("internal error: empty coverage type text");
    if (peek() == '=') {
      take();
      std::unique_ptr<Expr> sum = typeSum();
      if (sum->kind == Expr::ID) elementaryTypes_.insert(sum->value);
      // The sum tree leans left: "1 + 2 + 3" is OR(OR(1,2),3), so the walk takes 3, then 2 and 1,
      // and ends at the leaf 1.
      for (const Expr *leaf = sum.get(); leaf->kind != Expr::ID; leaf = leaf->left.get()) {
        sumLeaves_.push_back(leaf->right->value);
        if (leaf->left->kind == Expr::ID) sumLeaves_.push_back(leaf->left->value);
      }
    }
    if (peek() != ',') break;
    take();
  }
  expect(')');
}

// Each '+' wraps the sum read so far as the left side of a new OR whose right side is the next
// number.
std::unique_ptr<Expr> Recogniser::typeSum() {
  auto e = std::make_unique<Expr>();
  e->kind = Expr::ID;
  e->value = number();
  while (peek() == '+') {
    take();
    auto sum = std::make_unique<Expr>();
    sum->kind = Expr::OR;  // a sum; only its leaves matter here
    sum->left = std::move(e);
    sum->right = std::make_unique<Expr>();
    sum->right->kind = Expr::ID;
    sum->right->value = number();
    e = std::move(sum);
  }
  return e;
}

void Recogniser::requireType(uint32_t id) {
  if (!elementaryTypes_.count(id))
    error("internal error: coverage type " + std::to_string(id) + " is not declared");
}

bool Recogniser::startsItem(int token) {
  switch (token) {
    case KW_NODE:
    case KW_BRANCH:
    case KW_DECISION:
    case KW_SHORTCUT:
    case KW_ALT:
    case KW_SLASH_ALT:
    case KW_BITCOND:
    case KW_POPUP:
    case KW_LINK:
    case KW_JUMP:
    case KW_COMMENT:
    case TEXT:
    case LINE_END:
      return true;
    default:
      return false;
  }
}

void Recogniser::items(const char *where) {
  // Every item list needs at least one item; the loop stops at the first token that cannot start
  // one.
  if (!startsItem(peek())) fail(std::string("empty items in ") + where);
  while (startsItem(peek())) item();
}

void Recogniser::item() {
  switch (peek()) {
    case KW_NODE:
      return node();
    case KW_BRANCH:
      return branch();
    case KW_DECISION:
      return decision();
    case KW_SHORTCUT:
      return shortcut();
    case KW_ALT:
      return alt();
    case KW_SLASH_ALT:
      return altEnd();
    case KW_BITCOND:
      return bitCond();
    case KW_POPUP:
      return popup();
    case KW_LINK:
      return anchor();
    case KW_JUMP:
      return jump();
    case KW_COMMENT:
      return comment();
    default:
      return text();
  }
}

void Recogniser::node() {
  take();
  expect(KW_TYPE);
  expect('=');
  int kind = peek();
  // The kind keywords in the order of their numbers (FILE 1 ... CHOICE_POINT 31).
  static const int kKinds[] = {KW_FILE,           KW_CLASS,
                               KW_PACKAGE_SPEC,   KW_PACKAGE,
                               KW_PACKAGE_GEN,    KW_PACKAGE_INST,
                               KW_TASK_TYPE,      KW_TASK_OBJECT,
                               KW_TASK,           KW_FUNCTION_DECL,
                               KW_FUNCTION,       KW_FUNCTION_GEN,
                               KW_FUNCTION_INST,  KW_CONSTRUCTOR,
                               KW_DESTRUCTOR,     KW_METHOD,
                               KW_PROCEDURE_DECL, KW_PROCEDURE,
                               KW_PROCEDURE_GEN,  KW_PROCEDURE_INST,
                               KW_PROTECTED_TYPE, KW_PROTECTED_OBJECT,
                               KW_PROTECTED,      KW_ENTRY_DECL,
                               KW_ENTRY_BODY,     KW_LABEL,
                               KW_DECLARE,        KW_STATE,
                               KW_TRANSITION,     KW_CAPSULE,
                               KW_CHOICE_POINT};
  uint8_t kindNumber = 0;
  // Linear search: the kind number is the table index plus 1, so KW_TRANSITION at index 28 gives
  // 29, and a token not in the table leaves 0.
  for (uint8_t k = 0; k < 31; ++k)
    if (kKinds[k] == kind) kindNumber = k + 1;
  if (kindNumber == 0) fail("expected a node kind");
  take();
  expect(KW_NAME);
  expect('=');
  std::string name = string();
  std::set<int> metrics;
  for (;;) {
    int metric = peek();
    int numbers = metric == KW_VG      ? 1
                  : metric == KW_INST  ? 2
                  : metric == KW_LINES ? 6
                  : metric == KW_HALS  ? 4
                                       : 0;
    if (numbers == 0) break;
    take();
    if (!metrics.insert(metric).second) error("internal error: metric given twice for one node");
    expect('=');
    for (int n = 0; n < numbers; ++n) {
      if (n) expect(',');
      number();
    }
    count(FDC_METRIC);
  }
  // The link records its enclosing node (or -1), its kind, its name and the listing line it starts
  // on, and becomes the current node while its items are read.
  st_->links.push_back({currentLink_, kindNumber, name, listingLine_, false});
  ++st_->nodesOfKind[kindNumber];
  currentLink_ = static_cast<int>(st_->links.size()) - 1;
  if (kindNumber == kTransition || kindNumber == kChoicePoint) {
    watchLink_ = currentLink_;
    // The watched line is the one after the node starts; mainText sets jumpOnNextLine from the
    // first main text it meets on that line.
    watchLine_ = listingLine_ + 1;
  }
  items("NODE");
  // Closing the node makes its parent current again.
  currentLink_ = st_->links[currentLink_].parent;
  expect(KW_SLASH_NODE);
}

int Recogniser::markValue() {
  // TP, TA, TB and TE become keys 0 to 3, which index entries and tag branches and references.
  int key = peek() == KW_TP   ? 0
            : peek() == KW_TA ? 1
            : peek() == KW_TB ? 2
            : peek() == KW_TE ? 3
                              : -1;
  if (key < 0) fail("expected TP, TA, TB or TE");
  take();
  return key;
}

int Recogniser::mark() {
  expect(KW_MARK);
  expect('=');
  return markValue();
}

void Recogniser::branch() {
  take();
  // BRANCH NO carries no mark or id and is stacked as E_OTHER, so texts inside it are not direct
  // texts of a popup head.
  if (peek() == KW_NO) {
    take();
    count(FDC_BRANCH_NO);
    elements_.push_back(E_OTHER);
    items("BRANCH NO");
    elements_.pop_back();
    expect(KW_SLASH_BRANCH);
    return;
  }
  // BRANCH UNREACHABLE is only a marker text, with no body and no closing tag.
  if (peek() == KW_UNREACHABLE) {
    take();
    count(FDC_BRANCH_UNREACHABLE);
    mainText(false);
    return;
  }
  bool start = peek() == KW_START;
  if (start) take();
  int key = mark();
  expect(KW_ID);
  expect('=');
  std::unique_ptr<Expr> id = branchExpr();
  expect(KW_SUM);
  expect('=');
  uint32_t type = number();
  requireType(type);
  const Expr *single = id.get();
  // "!(5)" is counted as uncounted and then unwrapped once, so 5 is handled as a single id;
  // "!(1|2)" unwraps to a compound.
  if (single->kind == Expr::UNCOUNTED) {
    count(FDC_BRANCH_UNCOUNTED);
    single = single->left.get();
  }
  // A single id declares a branch: an entry under its hit class, a member of branches_ for the
  // reference check, and a typedBranches_ key.
  if (single->kind == Expr::ID) {
    st_->entries[key].push_back(single->value);
    branches_.insert({currentLink_, key, single->value});
    auto [at, added] = typedBranches_.insert({{currentLink_, type, single->value}, key});
    if (!added && at->second != key)
      warn("branch " + std::to_string(single->value) + " of type " + std::to_string(type) +
           " shares an earlier branch of another hit class");
  } else {
    // In a compound expression, every leaf becomes a reference that is checked at the end of the
    // statement instead of declaring a branch.
    count(FDC_BRANCH_COMPOUND);
    leaves(*single, key, "branch expression leaf");
  }
  // A START branch has no body and no closing tag, and it must lie inside an open full branch.
  if (start) {
    count(FDC_BRANCH_START);
    if (openBranches_ == 0) error("branch start outside of any branch");
    return;
  }
  count(FDC_BRANCH_FULL);
  ++openBranches_;
  elements_.push_back(E_BRANCH);
  items("BRANCH");
  elements_.pop_back();
  --openBranches_;
  expect(KW_SLASH_BRANCH);
  // currentLink_ is the same as before the body, because nested nodes restore it when they close.
  if (currentLink_ < 0) error("branch outside of any node");
}

void Recogniser::leaves(const Expr &e, int key, const char *what) {
  if (e.kind == Expr::ID) {
    references_.push_back({currentLink_, key, e.value, what});
    return;
  }
  if (e.left) leaves(*e.left, key, what);
  if (e.right) leaves(*e.right, key, what);
}

// '|' binds looser than '&': "1 | 2 & 3" parses as OR(1, AND(2,3)), and both operators chain
// leaning left.
std::unique_ptr<Expr> Recogniser::branchExpr() {
  std::unique_ptr<Expr> e = branchTerm();
  while (peek() == '|') {
    take();
    auto op = std::make_unique<Expr>();
    op->kind = Expr::OR;
    op->left = std::move(e);
    op->right = branchTerm();
    e = std::move(op);
  }
  return e;
}

std::unique_ptr<Expr> Recogniser::branchTerm() {
  std::unique_ptr<Expr> e = branchFactor();
  while (peek() == '&') {
    take();
    auto op = std::make_unique<Expr>();
    op->kind = Expr::AND;
    op->left = std::move(e);
    op->right = branchFactor();
    e = std::move(op);
  }
  return e;
}

// A factor is a number, "(expr)" read as GROUP, or "!(expr)" read as UNCOUNTED.
std::unique_ptr<Expr> Recogniser::branchFactor() {
  auto e = std::make_unique<Expr>();
  if (peek() == NUMBER) {
    e->kind = Expr::ID;
    e->value = number();
    return e;
  }
  e->kind = Expr::GROUP;
  if (peek() == '!') {
    take();
    e->kind = Expr::UNCOUNTED;
  }
  expect('(');
  e->left = branchExpr();
  expect(')');
  return e;
}

void Recogniser::decision() {
  take();
  count(FDC_DECISION);
  expect(KW_SUM);
  expect('=');
  std::unique_ptr<Expr> types = typeSum();
  // Walks the left-leaning sum: for "4 + 5", the OR gives 5 from its right, then its left leaf
  // gives 4; every type must already be declared.
  for (const Expr *leaf = types.get(); leaf; leaf = leaf->left.get())
    requireType(leaf->kind == Expr::ID ? leaf->value : leaf->right->value);
  if (peek() == KW_ID) {
    take();
    expect('=');
    std::unique_ptr<Expr> outcomes = branchExpr();
    count(FDC_DECISION_OUTCOMES);
    // The outcome list must be an OR at the top; a parenthesised left side means "(outcomes) |
    // default", whose right side must be a single id.
    if (outcomes->kind != Expr::OR) {
      error("internal error: Bad decision in FDC file, operator must be a |");
    } else if (outcomes->left->kind == Expr::GROUP) {
      if (outcomes->right->kind != Expr::ID)
        error("internal error: Bad decision in FDC file, right operand of | must be an id");
      else
        count(FDC_DECISION_DEFAULT);
    }
  }
  elements_.push_back(E_OTHER);
  items("DECISION");
  elements_.pop_back();
  expect(KW_SLASH_DECISION);
}

void Recogniser::shortcut() {
  take();
  count(FDC_SHORTCUT);
  int key = mark();
  expect(KW_ID);
  expect('=');
  // The referenced branch is checked against the node's branches at the end of the statement, once
  // all of them are known.
  uint32_t ref = number();
  if (currentLink_ < 0)
    error("shortcut outside of any node");
  else
    references_.push_back({currentLink_, key, ref, "shortcut"});
}

void Recogniser::alt() {
  take();
  count(FDC_ALT);
  mainText(false);  // the ALT's head marker text
  if (peek() == KW_DASH_ALT)
    count(FDC_ALT_EMPTY_HEAD);
  else
    listing(false);
  expect(KW_DASH_ALT);
  // A second ALT while one is pending is an error and pushes no column, so the first ALT's state
  // stays.
  if (pendingAlt_) {
    error("ALT and -ALT without corresponding /ALT");
    return;
  }
  // The column pushed here is popped by the matching /ALT in altEnd.
  countLines_ = PushColumn(countLines_);
  pendingAlt_ = true;
}

void Recogniser::altEnd() {
  take();
  if (!pendingAlt_) {
    error("/ALT without corresponding ALT and -ALT");
    return;
  }
  countLines_ = PopColumn();
  pendingAlt_ = false;
}

// BITCOND = ( result, conditionPrefix, couplesPrefix, coupleSeparator, vectorsHeader,
// vectorPrefix, "expression", base, class, condition type, vector type, conditions... )
void Recogniser::bitCond() {
  take();
  count(FDC_BITCOND);
  expect('=');
  expect('(');
  // The first element is the result listing; comments are allowed in it.
  listing(false);
  // The templates are copied into the listing once per condition, or dropped: the grammar
  // still counts their line ends.
  inBitCond_ = true;
  // The five templates run from conditionPrefix to vectorPrefix; listing(true) rejects a comment
  // inside them.
  for (int t = 0; t < 5; ++t) {
    expect(',');
    listing(true);
  }
  inBitCond_ = false;
  expect(',');
  std::string expression = string();
  expect(',');
  uint32_t base = number();
  expect(',');
  int key = markValue();
  expect(',');
  uint32_t conditionType = number();
  expect(',');
  uint32_t vectorType = number();
  requireType(conditionType);
  requireType(vectorType);
  uint32_t texts = 0;
  // The condition texts are read with inBitCond_ set, so text() counts their line ends but keeps
  // them out of mainText.
  inBitCond_ = true;
  do {
    expect(',');
    listing(false);
    ++texts;
  } while (peek() == ',');
  inBitCond_ = false;
  expect(')');

  uint32_t conditions = 0;
  // The condition count is the number of '.' operands in the expression, so "A.." has 2.
  for (char c : expression) conditions += c == '.';
  // The evaluation reads one operand from the start; a bad character where an operand is
  // expected ends the run.
  size_t at = 0;
  // pending is a stack of operands still owed. For "A.N.": [1]; 'A' fills it and owes 2, giving
  // [2]; '.' gives [1]; 'N' fills it and owes 1, giving [1]; '.' empties the stack. Running out of
  // characters first is an error, and characters after the end are ignored.
  std::vector<int> pending{1};
  while (!pending.empty()) {
    if (at >= expression.size()) {
      error("internal error: Bad expression in CalculVector()");
      break;
    }
    char c = expression[at++];
    --pending.back();
    if (pending.back() == 0) pending.pop_back();
    if (c == 'A' || c == 'a' || c == 'O' || c == 'o' || c == 'X') {
      pending.push_back(2);
    } else if (c == 'N') {
      pending.push_back(1);
    } else if (c != '.') {
      error("internal error: Bad expression in CalculVector()");
      break;
    }
  }
  if (texts < 2) error("internal error: No modified conditions texts in ParseBitCond()");
  if (conditions > 30) error("internal error: Too many modified conditions in ParseBitCond()");
  if (texts != conditions)
    warn(std::to_string(texts) + " condition texts for " + std::to_string(conditions) +
         " conditions");
  // With n conditions, 2^n consecutive entries starting at base join the hit class; base 100 with
  // 3 conditions adds 100 to 107. The 30 limit keeps 1u << n within range.
  if (conditions <= 30) {
    ++st_->bitCondsOfSize[conditions];
    if (conditions >= 13) count(FDC_BITCOND_13_UP);
    for (uint32_t v = 0; v < (1u << conditions); ++v) st_->entries[key].push_back(base + v);
  }
  if (currentLink_ < 0) error("BITCOND outside of any node");
  // The expansion's texts join the listing here; a watched line is no longer known.
  if (watchLink_ >= 0) {
    warn("BITCOND in the line after a transition or choice point");
    watchLink_ = -1;
  }
}

void Recogniser::popup() {
  take();
  count(FDC_POPUP);
  // The depth before the popup; resizing back to it at the end drops the E_OTHER and anything the
  // body left.
  size_t outer = elements_.size();
  elements_.push_back(E_OTHER);
  // The head's last text: a text that is neither null nor a line end, directly in the head or
  // inside its branches and jumps.
  uint64_t before = headTexts_;
  // Marks where this head's own elements start, so mainText examines only the constructs opened
  // inside the head.
  headStart_.push_back(elements_.size());
  if (!startsItem(peek())) fail("empty items in POPUP");
  bool jumpFirst = peek() == KW_JUMP;
  item();
  // Counted when the head is a single jump and nothing else.
  if (jumpFirst && peek() == KW_DASH_POPUP) count(FDC_POPUP_JUMP_HEAD);
  while (startsItem(peek())) item();
  headStart_.pop_back();
  // The head needs at least one direct TEXT token, which means headTexts_ must have grown while it
  // was read.
  bool hasLastText = headTexts_ != before;
  expect(KW_DASH_POPUP);
  // The popup body is read under its own column, as an ALT's is.
  countLines_ = PushColumn(countLines_);
  items("-POPUP");
  countLines_ = PopColumn();
  expect(KW_SLASH_POPUP);
  elements_.resize(outer);
  if (!hasLastText) error("No LastTextId in popup");
}

void Recogniser::anchor() {
  take();
  expect(KW_NAME);
  expect('=');
  std::string id = string();
  if (currentLink_ < 0)
    error("link outside of any node");
  else
    st_->anchors.push_back({id, currentLink_});
  mainText(false);  // the anchor's marker text
}

void Recogniser::jump() {
  take();
  expect(KW_NAME);
  expect('=');
  std::string id = string();
  // E_JUMP keeps texts inside a jump direct for a popup head, and jumpDepth_ lets a watched line
  // record that its text lies in a jump.
  elements_.push_back(E_JUMP);
  ++jumpDepth_;
  listing(false);
  --jumpDepth_;
  elements_.pop_back();
  expect(KW_SLASH_JUMP);
  if (currentLink_ < 0)
    error("jump outside of any node");
  else
    st_->jumps.push_back({id, currentLink_});
}

void Recogniser::comment() {
  take();
  count(FDC_COMMENT);
  elements_.push_back(E_OTHER);
  listing(false);
  elements_.pop_back();
  expect(KW_SLASH_COMMENT);
}

void Recogniser::listing(bool templateOnly) {
  // A listing needs at least one text, line end or comment, and it may contain nested comments.
  if (peek() != TEXT && peek() != LINE_END && peek() != KW_COMMENT) fail("empty listing");
  while (peek() == TEXT || peek() == LINE_END || peek() == KW_COMMENT) {
    if (peek() == KW_COMMENT) {
      if (templateOnly) error("internal error: Bad elt in CopyTree()");
      comment();
    } else {
      text();
    }
  }
}

void Recogniser::text() {
  // Whether this is a line end is decided before take() scans the next token.
  bool lineEnd = peek() == LINE_END;
  if (text_.find('\t') != std::string::npos) count(FDC_TEXT_WITH_TAB);
  if (!lineEnd && value_.text &&
      std::string_view(value_.text->text, value_.text->length).find('@') != std::string::npos)
    count(FDC_TEXT_WITH_AT);
  // Texts inside a BITCOND skip mainText: they count neither as head texts nor for a watched line.
  if (!inBitCond_) mainText(!lineEnd);
  take();
  // The line count rises after the line end's own mainText, so that line end still belongs to the
  // line it ends.
  if (lineEnd && countLines_) ++listingLine_;
}

// A text joins the listing's main text list (not an alternative's or a popup body's own list).
// isTokenText: a TEXT token, rather than a line end or a construct's null marker text.
void Recogniser::mainText(bool isTokenText) {
  // A TEXT counts for the innermost head only when every element opened since the head started is
  // a branch or a jump; a text inside a COMMENT or DECISION there does not count.
  if (isTokenText && !headStart_.empty()) {
    bool direct = true;
    for (size_t i = headStart_.back(); i < elements_.size(); ++i)
      direct = direct && (elements_[i] == E_BRANCH || elements_[i] == E_JUMP);
    if (direct) ++headTexts_;
  }
  if (!countLines_) return;
  // The first main text on or after the watched line settles it. On the line, the link records
  // whether that text lies in a jump; past the line, the watch is dropped and the flag stays
  // false.
  if (watchLink_ < 0 || listingLine_ < watchLine_) return;
  if (listingLine_ == watchLine_) st_->links[watchLink_].jumpOnNextLine = jumpDepth_ > 0;
  watchLink_ = -1;
}

void Recogniser::finishStatement() {
  // References are resolved only here, so they may name branches declared later in the same
  // statement; the match is by link, hit class and number.
  if (pendingAlt_) warn("statement ends with an ALT without /ALT");
  for (const Reference &r : references_)
    if (!branches_.count({r.link, r.key, r.number}))
      warn(std::string(r.what) + " " + std::to_string(r.number) +
           " names no branch of its class in its node");
}

}  // namespace

bool CheckFdcShape(FileReader *reader, FdcShapeFile *shape) {
  // The recogniser reads tokens from the scanner started here, and the scanner is released after a
  // normal end or a syntax error alike.
  StartFdcScanner(reader, 2);
  Recogniser recogniser(shape);
  try {
    recogniser.File();
  } catch (const SyntaxError &e) {
    shape->errors.push_back("syntax error: " + e.text);
  }
  ReleaseFdcScanner();
  // Only errors make the result false; warnings do not.
  return shape->errors.empty();
}

void FdcShapeKeys(const FdcShapeStatement &statement, uint32_t *ft, uint32_t *dc) {
  *ft = statement.checksumCount >= 2 ? statement.checksumSecond
                                     : PathKey((statement.directory + statement.source).c_str());
  *dc = statement.checksumFirst;
  FoldKeyText(dc, statement.token.c_str());
}

std::vector<std::string> UnresolvedFdcJumps(const std::vector<FdcShapeFile> &files,
                                            const std::vector<std::string> &names) {
  // Every anchor by name: file, statement, node.
  std::unordered_map<std::string, std::vector<std::tuple<size_t, size_t, int>>> anchors;
  // Every anchor of every statement is indexed by its id as (file, statement, node).
  for (size_t f = 0; f < files.size(); ++f)
    for (size_t s = 0; s < files[f].statements.size(); ++s)
      for (const FdcShapeName &a : files[f].statements[s].anchors)
        anchors[a.id].emplace_back(f, s, a.link);

  std::vector<std::string> unresolved;
  for (size_t f = 0; f < files.size(); ++f) {
    for (size_t s = 0; s < files[f].statements.size(); ++s) {
      const FdcShapeStatement &statement = files[f].statements[s];
      for (const FdcShapeName &jump : statement.jumps) {
        bool found = false;
        auto named = anchors.find(jump.id);
        if (named != anchors.end()) {
          for (const auto &[file, st, link] : named->second) {
            const FdcShapeStatement &home = files[file].statements[st];
            // An anchor in another statement resolves only when its node has a parent; an anchor
            // in the same statement resolves unless its node is an ancestor of the jump's node.
            // The first anchor that resolves ends the search.
            if (file != f || st != s) {
              // Another statement: its nodes below the top level.
              found = home.links[link].parent >= 0;
            } else {
              // The same statement: any node but the jump's ancestors.
              found = true;
              for (int up = statement.links[jump.link].parent; up >= 0;
                   up = statement.links[up].parent)
                if (up == link) found = false;
            }
            if (found) break;
          }
        }
        // names is indexed in parallel with files and labels each unresolved jump.
        if (!found) unresolved.push_back(names[f] + ": " + jump.id);
      }
    }
  }
  return unresolved;
}
