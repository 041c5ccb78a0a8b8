// The writer of one capsule's FDC file: the statement header (keys, coverage types, execution
// errors), then the annotated listing of the capsule's source file with its nodes (the file,
// a constructor, states, transitions, choice points, operations) and, over the listing, the
// branches, decisions, shortcuts, comments, alternatives, popups, BITCONDs, anchors and jumps
// that an instrumentor lays over generated code.
//
// Everything is drawn from a generator seeded by the run's seed and the capsule's index, so a
// file's bytes depend on nothing else (the plans of other capsules only name jump targets).
// Draws are made one per statement or in separate declarations, never two in one expression,
// whose evaluation order would be the compiler's choice.
// Listing texts are written between at signs, one span per piece, and an at sign inside a text
// is always doubled.
#include "workload_fdc.h"

#include <cassert>
#include <charconv>
#include <string_view>

#include "files.h"
#include "workload_rng.h"

namespace workload {
namespace {

constexpr const char *kApplication = "PlantControl";

constexpr const char *kCapsuleWords[] = {
    "Valve",  "Pump",   "Tank",     "Mixer",  "Heater",  "Conveyor", "Sensor", "Controller",
    "Boiler", "Filter", "Dosing",   "Alarm",  "Gateway", "Monitor",  "Router", "Scheduler",
    "Logger", "Cooler", "Agitator", "Feeder", "Scale",   "Burner",   "Press",  "Dryer"};
constexpr const char *kStateWords[] = {"Idle",    "Starting",    "Running", "Stopping",
                                       "Fault",   "Maintenance", "Filling", "Draining",
                                       "Standby", "Calibrating", "Purging", "Heating",
                                       "Cooling", "Holding",     "Paused",  "Locked"};
constexpr const char *kTriggers[] = {"start", "stop", "timeout", "fault", "reset", "ack",
                                     "tick",  "open", "close",   "level", "done",  "abort"};
constexpr const char *kVerbs[16] = {"open",  "close", "reset",  "check", "update", "compute",
                                    "read",  "write", "start",  "stop",  "enable", "disable",
                                    "clear", "apply", "record", "send"};
constexpr const char *kNouns[16] = {"Valve",    "Level",   "Flow",   "Pressure", "Timer",  "Alarm",
                                    "Setpoint", "Counter", "Mode",   "Limit",    "Sensor", "Pump",
                                    "Buffer",   "Status",  "Config", "Fault"};
constexpr const char *kGuards[] = {"isFull", "canStart", "levelOk", "isEmpty",  "hasFault",
                                   "isWarm", "doorShut", "inRange", "timedOut", "isReady"};
constexpr const char *kConditions[] = {
    "level_ > limit_",           "mode_ == MODE_AUTO",   "!fault_",         "retries_ < 3",
    "pressure_ <= maxPressure_", "timer_.expired( )",    "flow_ != 0",      "enabled_",
    "( status_ & 0x4 ) != 0",    "count_ >= threshold_", "door_ == CLOSED", "valve_.isOpen( )",
    "temperature_ < 90"};
constexpr const char *kVariables[] = {"level_",    "count_",   "flow_", "pressure_",
                                      "setpoint_", "retries_", "mode_", "status_"};
constexpr const char *kValues[] = {"0",           "1",          "limit_ / 2",
                                   "value",       "count_ + 1", "readSensor( CHANNEL_A )",
                                   "MODE_MANUAL", "flow_ * 3"};
// Calls of library code: each is a coverage point of the calls type. Some carry an at sign,
// written doubled in the listing.
constexpr const char *kLibraryCalls[] = {"rtTrace( \"level %d\", level_ )",
                                         "timer_.informIn( RTTimespec( 2, 0 ) )",
                                         "port_.ack( ).send( )",
                                         "log_.show( \"flow \" )",
                                         "alarm_.raise( ALARM_LOW )",
                                         "sendStatus( status_ )",
                                         "memset( buffer_, 0, sizeof buffer_ )",
                                         "mailbox_.post( \"notify@@plant\" )"};
constexpr const char *kCommentLines[] = {"// Keep the level between the two limits.",
                                         "// The timer restarts on every sample.",
                                         "// Faults latch until a reset from the operator.",
                                         "// Report to the supervisor: ops-desk@@plant.example",
                                         "// Values are in tenths of a bar.",
                                         "// Generated from the state machine; do not edit."};

// The coverage types every file declares. The first group has a sum declared before its
// components and one after them; the second holds the types of BITCOND expansions.
constexpr const char *kSums =
    "SUMS ( \"Blocks and calls\" = 1 + 4, \"&Blocks\" = 1, \"Calls\" = 4, \"&Decisions\" = 2,\n"
    "       \"Blocks and decisions\" = 1 + 2 ),\n"
    "     ( \"Co&nditions\" = 3, \"-Vectors\" = 5 )\n";
constexpr int kTypeBlocks = 1, kTypeDecisions = 2, kTypeConditions = 3, kTypeCalls = 4,
              kTypeVectors = 5;
constexpr int kTP = 0, kTA = 1, kTB = 2, kTE = 3;
constexpr const char *kMarks[] = {"TP", "TA", "TB", "TE"};

template <size_t N>
const char *pick(Rng &rng, const char *const (&words)[N]) {
  return words[rng.Below(N)];
}

// Where the statements being written stand.
struct Scope {
  int indent;          // indentation level of the statements
  int depth;           // nesting of decisions and loops
  uint32_t bodyPoint;  // TP point of the body that a return leaves (its link's own body)
  bool nested;         // inside a node nested in an operation
  bool directInBlock;  // the statements are the items of a TP branch (BRANCH START allowed)
  int operation;       // index of the operation being written; -1 outside operations
};

// What the listing of a node holds, for its metrics. Counters only grow; a node reads the
// difference between its end and its start.
struct Tally {
  uint32_t lines = 0;
  uint32_t blankLines = 0;
  uint32_t commentLines = 0;
  uint32_t comments = 0;
  uint32_t decisions = 0;
  uint32_t statements = 0;
  uint32_t calls = 0;
};

class CapsuleWriter {
 public:
  CapsuleWriter(const std::vector<CapsulePlan> &plans, uint32_t index, uint64_t seed,
                uint32_t attempt, std::string *out)
      : plans_(plans),
        plan_(plans[index]),
        index_(index),
        attempt_(attempt),
        rng_(seed, index, 0xFDC),
        out_(out),
        cur_(out) {}

  FileKeys Write();

 private:
  // Output.
  void put(std::string_view text) { cur_->append(text); }
  void num(uint64_t value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    cur_->append(digits, end);
  }
  void quoted(std::string_view text) {
    cur_->push_back('"');
    cur_->append(text);
    cur_->push_back('"');
  }
  void listing(std::string_view text);
  std::string ind(int level) const;
  void branch(int hitClass, uint32_t point, int type) {
    put("BRANCH MARK = ");
    put(kMarks[hitClass]);
    put(" ID = ");
    num(point);
    put(" SUM = ");
    num(type);
    put("\n");
  }
  void endBranch() { put("/BRANCH\n"); }
  uint32_t point(int hitClass) { return next_[hitClass]++; }

  // Nodes.
  template <typename Items>
  void node(const char *kind, const std::string &name, int metricSet, Items items);
  void fileNode();
  void constructorNode();
  void stateNode(uint32_t k);
  void transitionNode(uint32_t k);
  void choicePointNode(uint32_t k);
  void operationNode(uint32_t k);
  void nestedNode(const Scope &scope);

  // Statements.
  void block(const Scope &scope, uint32_t count);
  void statement(const Scope &scope);
  void assignment(const Scope &scope);
  void libraryCall(const Scope &scope);
  void operationCall(const Scope &scope);
  void ifElse(const Scope &scope);
  void earlyReturn(const Scope &scope);
  void switchCase(const Scope &scope);
  void loop(const Scope &scope);
  void bitCondIf(const Scope &scope, uint32_t conditions);
  void assertion(const Scope &scope);
  void inlinePopup(const Scope &scope);
  void comment(const Scope &scope);
  void debugBlock(const Scope &scope);
  void tracedStatement(const Scope &scope);
  void outcomeBody(const Scope &scope, uint32_t outcome);

  // A jump target: operation k of capsule c.
  struct Target {
    uint32_t capsule;
    uint32_t operation;
  };
  Target pickTarget(int callerOperation, uint32_t crossPerMille);
  void jumpTo(const Target &target, std::string_view arguments);

  const std::vector<CapsulePlan> &plans_;
  const CapsulePlan &plan_;
  uint32_t index_;
  uint32_t attempt_;
  Rng rng_;
  std::string *out_;
  std::string *cur_;  // where output goes: the file, or the buffer of the node being written
  uint32_t next_[kHitClasses] = {0, 0, 0, 0};
  Tally tally_;
  bool lastNewline_ = true;
  bool tabs_ = true;                // indentation with tabs, else four blanks a level
  const char *accented_ = nullptr;  // a comment in the file's non-ASCII encoding, if any
  uint32_t bigBitCondsLeft_ = 0;
};

std::string CapsuleWriter::ind(int level) const {
  return tabs_ ? std::string(level, '\t') : std::string(4 * level, ' ');
}

void CapsuleWriter::listing(std::string_view text) {
  assert(!text.empty());
#ifndef NDEBUG
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '@') assert(i + 1 < text.size() && text[++i] == '@');
#endif
  cur_->push_back('@');
  cur_->append(text);
  cur_->append("@\n");
  for (char c : text) {
    if (c == '\n') {
      ++tally_.lines;
      if (lastNewline_) ++tally_.blankLines;
      lastNewline_ = true;
    } else if (c != ' ' && c != '\t') {
      lastNewline_ = false;
    }
  }
}

// Writes a node: its header with metrics drawn from what its items hold, then the items.
// metricSet: 0 VG and LINES; 1 VG, INST and LINES; 2 all four (operations), in varying order.
template <typename Items>
void CapsuleWriter::node(const char *kind, const std::string &name, int metricSet, Items items) {
  std::string body;
  std::string *outer = cur_;
  Tally start = tally_;
  cur_ = &body;
  items();
  cur_ = outer;
  Tally t = tally_;
  uint32_t lines = t.lines - start.lines + 1, blank = t.blankLines - start.blankLines;
  uint32_t commentLines = t.commentLines - start.commentLines;
  uint32_t statements = t.statements - start.statements + 1;
  uint32_t mixed = lines > blank + commentLines + 2 ? 1 : 0;
  uint32_t source = lines - blank - commentLines - mixed;

  put("NODE TYPE = ");
  put(kind);
  put(" NAME = ");
  quoted(name);
  auto vg = [&] {
    put(" VG = ");
    num(t.decisions - start.decisions + 1);
  };
  auto inst = [&] {
    put(" INST = ");
    num(statements);
    put(", ");
    num(1 + (t.decisions - start.decisions) / 2);
  };
  auto linesMetric = [&] {
    put("\n  LINES = ");
    num(lines);
    put(", ");
    num(source);
    put(", ");
    num(mixed);
    put(", ");
    num(commentLines);
    put(", ");
    num(blank);
    put(", ");
    num(t.comments - start.comments);
  };
  auto hals = [&] {
    put(" HALS = ");
    num(6 + statements / 2);
    put(", ");
    num(4 + statements);
    put(", ");
    num(3 * statements + 2 * (t.calls - start.calls) + 2);
    put(", ");
    num(2 * statements + 3);
  };
  if (metricSet == 2 && rng_.PerMille(200)) {
    linesMetric();
    hals();
    vg();
    inst();
  } else {
    vg();
    if (metricSet >= 1) inst();
    linesMetric();
    if (metricSet == 2) hals();
  }
  put("\n");
  cur_->append(body);
  put("/NODE\n");
}

CapsuleWriter::Target CapsuleWriter::pickTarget(int callerOperation, uint32_t crossPerMille) {
  if (plans_.size() > 1 && rng_.PerMille(crossPerMille)) {
    uint32_t capsule = rng_.Below(static_cast<uint32_t>(plans_.size()) - 1);
    if (capsule >= index_) ++capsule;
    return {capsule, rng_.Below(plans_[capsule].operations)};
  }
  uint32_t operation = rng_.Below(plan_.operations);
  // An operation does not call itself: a jump to the anchor of its own link would be found, but
  // a jump from a node nested in it would not.
  if (static_cast<int>(operation) == callerOperation)
    operation = (operation + 1) % plan_.operations;
  return {index_, operation};
}

// A JUMP over the text of a call of the target, written as the caller sees it.
void CapsuleWriter::jumpTo(const Target &target, std::string_view arguments) {
  const CapsulePlan &callee = plans_[target.capsule];
  put("JUMP NAME = ");
  quoted(AnchorName(callee, target.operation));
  put(" ");
  std::string call;
  if (target.capsule != index_) call = callee.name + "::";
  call += OperationName(callee, target.operation);
  call += "( ";
  if (!arguments.empty()) {
    call += arguments;
    call += " ";
  }
  call += ");";
  listing(call);
  put("/JUMP\n");
  ++tally_.calls;
}

FileKeys CapsuleWriter::Write() {
  out_->clear();
  cur_ = out_;
  tabs_ = !rng_.PerMille(250);
  bigBitCondsLeft_ = plan_.bigBitConds;
  std::string source = plan_.name + ".cpp";
  std::string dir = index_ % 7 == 3 ? std::string("C:\\") + kApplication + "\\src\\"
                                    : std::string("/build/") + kApplication + "/src/";
  uint32_t date = 1700000000u + index_ * 613u + rng_.Below(86400);
  uint32_t checksum = static_cast<uint32_t>(Rng(rng_.Next() + attempt_).Next());
  bool twoNumbers = index_ % 3 == 0;
  uint32_t fileKey = static_cast<uint32_t>(rng_.Next());
  std::string token = std::string(kApplication) + "/" + source + ";" + std::to_string(date) +
                      ";rev" + std::to_string(1 + rng_.Below(40));

  put("VE 2.0a\n");
  put("Coverage description of ");
  put(source);
  put("\nInstrumented for statement, decision and condition coverage.\n\n");
  put("@RIK\n");
  if (index_ % 9 == 4) {
    put("ENCODING = \"ISO-8859-1\"\n");
    accented_ = "// Niveau \xE0 v\xE9rifier apr\xE8s la purge.";
  } else if (index_ % 9 == 7) {
    put("ENCODING = \"UTF-8\"\n");
    accented_ = "// Niveau \xC3\xA0 v\xC3\xA9rifier apr\xC3\xA8s la purge.";
  }
  put("TOKEN = ");
  quoted(token);
  put("\nSRC = ");
  quoted(source);
  put("\nDIR = ");
  quoted(dir);
  put("\nDATE = ");
  num(date);
  put("\nCHECKSUM = ");
  num(checksum);
  if (twoNumbers) {
    put(" & ");
    num(fileKey);
  }
  put("\n");
  put(kSums);
  if (index_ % 5 == 2)
    put("ERRORS 1 = \"Division by zero\", 7 = \"Array index out of range\", 34 = \"Stack "
        "overflow\"\n");
  else if (index_ % 5 == 4)
    put("ERRORS 2 = \"Null pointer\", 263 = \"Watchdog timeout\"\n");

  listing("// " + source + ": generated from the model " + kApplication + ".\n\n");
  fileNode();
  put("/RIK@\n");
  put("End of the description of ");
  put(source);
  put(".\n");

  FileKeys keys;
  keys.ft = twoNumbers ? fileKey : PathKey((dir + source).c_str());
  keys.dc = checksum;
  FoldKeyText(&keys.dc, token.c_str());
  for (int c = 0; c < kHitClasses; ++c) keys.points[c] = next_[c];
  return keys;
}

void CapsuleWriter::fileNode() {
  node("FILE", plan_.name + ".cpp", 0, [&] {
    listing("#include \"" + plan_.name + ".h\"\n#include <RTSystem/" + kApplication + ".h>\n\n");
    constructorNode();
    for (uint32_t k = 0; k < plan_.states; ++k) stateNode(k);
    for (uint32_t k = 0; k < plan_.transitions; ++k) transitionNode(k);
    for (uint32_t k = 0; k < plan_.choicePoints; ++k) choicePointNode(k);
    for (uint32_t k = 0; k < plan_.operations; ++k) operationNode(k);
    listing("// End of " + plan_.name + ".cpp\n");
  });
}

void CapsuleWriter::constructorNode() {
  std::string actor = plan_.name + "_Actor";
  node("CONSTRUCTOR", actor, 1, [&] {
    listing(actor + "::" + actor + "( RTController * rtg_rts, RTActorRef * rtg_ref )\n" +
            "\t: RTActor( rtg_rts, rtg_ref )\n{\n");
    branch(kTP, point(kTP), kTypeBlocks);
    listing(ind(1) + "level_ = 0;\n" + ind(1) + "mode_ =\tMODE_MANUAL;\n");
    ++tally_.statements;
    endBranch();
    listing("}\n\n");
  });
}

std::string stateName(uint32_t k) {
  constexpr uint32_t kWords = sizeof kStateWords / sizeof *kStateWords;
  std::string name = kStateWords[k % kWords];
  if (k >= kWords) name += std::to_string(k / kWords + 1);
  return name;
}

void CapsuleWriter::stateNode(uint32_t k) {
  std::string name = stateName(k);
  node("STATE", name, 1, [&] {
    listing("void " + plan_.name + "_Actor::enter" + std::to_string(k + 2) + "_" + name +
            "( void )\n{\n");
    branch(kTP, point(kTP), kTypeBlocks);
    listing(ind(1) + "rtgChainBegin( " + std::to_string(k + 2) + ", \"" + name + "\" );\n");
    ++tally_.statements;
    if (rng_.PerMille(400)) {
      put("BRANCH MARK = TB ID = ");
      num(point(kTB));
      put(" SUM = 4 ");
      listing(ind(1));
      jumpTo(pickTarget(-1, 100), "");
      listing("\n");
      endBranch();
      ++tally_.statements;
    }
    listing("}\n\n");
    endBranch();
  });
}

// A transition's chain function. The line after the node's first line starts, most of the time,
// with a jump into the operation that the transition's action calls: the driver follows it.
void CapsuleWriter::transitionNode(uint32_t k) {
  std::string from = stateName(rng_.Below(plan_.states)), to = stateName(rng_.Below(plan_.states));
  std::string name = from + "_to_" + to + "_" + pick(rng_, kTriggers);
  node("TRANSITION", name, 1, [&] {
    listing("void " + plan_.name + "_Actor::transition" + std::to_string(k + 1) + "_" + name +
            "( const void * rtdata, RTProtocol * rtport ) {\n" + ind(1));
    branch(kTP, point(kTP), kTypeBlocks);
    if (rng_.PerMille(850)) {
      jumpTo(pickTarget(-1, 200), "rtdata");
      listing("\n");
    } else {
      listing("rtgChainBegin( " + std::to_string(k + 1) + ", \"" + name + "\" );\n");
    }
    ++tally_.statements;
    if (rng_.PerMille(150)) {
      put("BRANCH MARK = TB ID = ");
      num(point(kTB));
      put(" SUM = 4 ");
      listing(ind(1) + pick(rng_, kLibraryCalls) + ";\n");
      endBranch();
      ++tally_.statements;
    }
    listing(ind(1) + "rtgTransitionEnd( );\n}\n\n");
    endBranch();
  });
}

void CapsuleWriter::choicePointNode(uint32_t k) {
  constexpr uint32_t kWords = sizeof kGuards / sizeof *kGuards;
  std::string name = kGuards[k % kWords];
  if (k >= kWords) name += std::to_string(k / kWords + 1);
  node("CHOICE_POINT", name, 1, [&] {
    listing("int " + plan_.name + "_Actor::choicePoint" + std::to_string(k + 1) + "_" + name +
            "( const void * rtdata, RTProtocol * rtport ) {\n" + ind(1));
    branch(kTP, point(kTP), kTypeBlocks);
    if (rng_.PerMille(700)) {
      put("JUMP NAME = ");
      Target target = pickTarget(-1, 150);
      const CapsulePlan &callee = plans_[target.capsule];
      quoted(AnchorName(callee, target.operation));
      put(" ");
      listing(std::string("return ") + (target.capsule != index_ ? callee.name + "::" : "") +
              OperationName(callee, target.operation) + "( rtdata ) != 0;");
      put("/JUMP\n");
      listing("\n}\n\n");
      ++tally_.statements;
    } else {
      uint32_t yes = point(kTA), no = point(kTA);
      ++tally_.decisions;
      tally_.statements += 2;
      put("DECISION SUM = 2 ID = ");
      num(yes);
      put(" | ");
      num(no);
      put("\n");
      listing("if ( " + std::string(pick(rng_, kConditions)) + " )\n" + ind(2));
      branch(kTA, yes, kTypeDecisions);
      listing("return 1;\n" + ind(1));
      endBranch();
      branch(kTA, no, kTypeDecisions);
      listing("return 0;\n");
      endBranch();
      put("/DECISION\n");
      listing("}\n\n");
    }
    endBranch();
  });
}

void CapsuleWriter::operationNode(uint32_t k) {
  static constexpr const char *kReturns[] = {"void", "int", "bool", "void"};
  static constexpr const char *kParameters[] = {"void", "int value", "const RTMessage * msg",
                                                "int value, bool force"};
  std::string name = OperationName(plan_, k);
  node("METHOD", name, 2, [&] {
    put("LINK NAME = ");
    quoted(AnchorName(plan_, k));
    put("\n");
    if (rng_.PerMille(300)) comment({0, 0, 0, false, false, -1});
    const char *returns = pick(rng_, kReturns);
    const char *parameters = pick(rng_, kParameters);
    listing(std::string(returns) + " " + plan_.name + "_Actor::" + name + "( " + parameters +
            " )\n{\n");
    uint32_t body = point(kTP);
    branch(kTP, body, kTypeBlocks);
    Scope scope{1, 0, body, false, true, static_cast<int>(k)};
    block(scope, rng_.Between(2, 9));
    if (bigBitCondsLeft_ > 0 && k + bigBitCondsLeft_ >= plan_.operations) {
      --bigBitCondsLeft_;
      bitCondIf(scope, 13);
    }
    endBranch();
    listing("}\n\n");
  });
}

// A block nested in an operation and made a node of its own (a DECLARE block).
void CapsuleWriter::nestedNode(const Scope &scope) {
  node("DECLARE", "block_" + std::to_string(next_[kTP]), 1, [&] {
    listing(ind(scope.indent) + "{\n");
    uint32_t body = point(kTP);
    branch(kTP, body, kTypeBlocks);
    Scope inner{scope.indent + 1, scope.depth + 1, body, true, true, scope.operation};
    block(inner, rng_.Between(1, 3));
    endBranch();
    listing(ind(scope.indent) + "}\n");
  });
}

void CapsuleWriter::block(const Scope &scope, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // A call ends a basic block: the code after it may start a point of its own.
    if (scope.directInBlock && i > 0 && i + 1 < count && rng_.PerMille(60)) {
      put("BRANCH START MARK = TP ID = ");
      num(point(kTP));
      put(" SUM = 1\n");
    }
    statement(scope);
  }
}

void CapsuleWriter::statement(const Scope &scope) {
  ++tally_.statements;
  uint32_t roll = rng_.Below(1000);
  bool shallow = scope.depth < 2;
  if (roll < 240) return assignment(scope);
  if (roll < 380) return libraryCall(scope);
  if (roll < 500) return operationCall(scope);
  if (shallow && roll < 580) return ifElse(scope);
  if (shallow && roll < 630) return earlyReturn(scope);
  if (shallow && roll < 660) return switchCase(scope);
  if (shallow && roll < 700) return loop(scope);
  if (shallow && roll < 740) return bitCondIf(scope, rng_.Between(2, 5));
  if (roll < 790) return assertion(scope);
  if (roll < 830) return inlinePopup(scope);
  if (roll < 900) return comment(scope);
  if (roll < 915) return debugBlock(scope);
  if (roll < 945) return tracedStatement(scope);
  if (!scope.nested && scope.depth == 0 && roll < 965) return nestedNode(scope);
  assignment(scope);
}

void CapsuleWriter::assignment(const Scope &scope) {
  std::string line = ind(scope.indent);
  if (rng_.PerMille(200)) {
    uint32_t local = rng_.Below(10);
    line += "int\tlocal" + std::to_string(local) + " =\t" + pick(rng_, kValues) + ";\n";
  } else {
    const char *variable = pick(rng_, kVariables);
    line += std::string(variable) + " = " + pick(rng_, kValues) + ";\n";
  }
  listing(line);
}

void CapsuleWriter::libraryCall(const Scope &scope) {
  branch(kTB, point(kTB), kTypeCalls);
  listing(ind(scope.indent) + pick(rng_, kLibraryCalls) + ";\n");
  endBranch();
  ++tally_.calls;
}

void CapsuleWriter::operationCall(const Scope &scope) {
  branch(kTB, point(kTB), kTypeCalls);
  listing(ind(scope.indent));
  Target target = pickTarget(scope.operation, 250);
  jumpTo(target, rng_.PerMille(500) ? "value" : "");
  listing("\n");
  endBranch();
}

// The statements of one outcome of a decision, often with a block point of their own.
void CapsuleWriter::outcomeBody(const Scope &scope, uint32_t outcome) {
  branch(kTA, outcome, kTypeDecisions);
  Scope inner{scope.indent + 1, scope.depth + 1, scope.bodyPoint,
              scope.nested,     false,           scope.operation};
  if (rng_.PerMille(500)) {
    branch(kTP, point(kTP), kTypeBlocks);
    inner.directInBlock = true;
    block(inner, rng_.Between(1, 3));
    endBranch();
  } else {
    block(inner, rng_.Between(1, 3));
  }
  endBranch();
}

void CapsuleWriter::ifElse(const Scope &scope) {
  uint32_t yes = point(kTA), no = point(kTA);
  ++tally_.decisions;
  std::string at = ind(scope.indent);
  put("DECISION SUM = 2 ID = ");
  num(yes);
  put(" | ");
  num(no);
  put("\n");
  listing(at + "if ( " + pick(rng_, kConditions) + " )\n" + at + "{\n");
  outcomeBody(scope, yes);
  listing(at + "}\n" + at + "else\n" + at + "{\n");
  outcomeBody(scope, no);
  listing(at + "}\n");
  put("/DECISION\n");
  // Now and then a point reached when either outcome was: the join after the decision.
  if (rng_.PerMille(150)) {
    put("BRANCH MARK = TA ID = ");
    num(yes);
    put(" | ");
    num(no);
    put(" SUM = 2 ");
    listing(at + "updated_ = true;\n");
    endBranch();
  }
}

// "if ( ... ) { return; }": the return leaves the body's block, a shortcut.
void CapsuleWriter::earlyReturn(const Scope &scope) {
  uint32_t taken = point(kTA);
  ++tally_.decisions;
  std::string at = ind(scope.indent);
  put("DECISION SUM = 2\n");
  listing(at + "if ( " + pick(rng_, kConditions) + " )\n" + at + "{\n");
  branch(kTA, taken, kTypeDecisions);
  listing(ind(scope.indent + 1) + "return;");
  put("SHORTCUT MARK = TP ID = ");
  num(scope.bodyPoint);
  put("\n");
  listing("\n");
  endBranch();
  listing(at + "}\n");
  put("/DECISION\n");
}

// A switch with two to four cases, usually with a default outcome, "(a | b) | d"; otherwise its
// default cannot be reached.
void CapsuleWriter::switchCase(const Scope &scope) {
  uint32_t cases = rng_.Between(2, 4);
  uint32_t first = next_[kTA];
  next_[kTA] += cases;
  bool withDefault = rng_.PerMille(750);
  uint32_t fallback = withDefault ? point(kTA) : 0;
  tally_.decisions += cases - 1;
  std::string at = ind(scope.indent);
  put("DECISION SUM = 2 ID = ");
  if (withDefault) put("( ");
  for (uint32_t c = 0; c < cases; ++c) {
    if (c) put(" | ");
    num(first + c);
  }
  if (withDefault) {
    put(" ) | ");
    num(fallback);
  }
  put("\n");
  listing(at + "switch ( mode_ )\n" + at + "{\n");
  for (uint32_t c = 0; c < cases; ++c) {
    listing(at + "case " + std::to_string(c) + ":\n");
    outcomeBody(scope, first + c);
    listing(ind(scope.indent + 1) + "break;\n");
  }
  listing(at + "default:\n");
  if (withDefault) {
    outcomeBody(scope, fallback);
  } else {
    put("BRANCH UNREACHABLE\n");
    listing(ind(scope.indent + 1) + "break;\n");
  }
  listing(at + "}\n");
  put("/DECISION\n");
}

void CapsuleWriter::loop(const Scope &scope) {
  ++tally_.decisions;
  std::string at = ind(scope.indent);
  put("DECISION SUM = 2\n");
  listing(at + "for ( int i = 0; i < count_; ++i )\n" + at + "{\n");
  outcomeBody(scope, point(kTA));
  listing(at + "}\n");
  put("/DECISION\n");
}

// The prefix expression of a decision over n conditions: '.' a condition, A/a and, O/o or,
// X exclusive or, N not.
std::string conditionExpression(Rng &rng, uint32_t n) {
  if (n == 1) return rng.PerMille(120) ? "N." : ".";
  uint32_t left = rng.Between(1, n - 1);
  uint32_t roll = rng.Below(100);
  const char *op = roll < 45 ? "A" : roll < 85 ? "O" : roll < 90 ? "a" : roll < 95 ? "o" : "X";
  std::string expression(op);
  expression += conditionExpression(rng, left);
  expression += conditionExpression(rng, n - left);
  return expression;
}

// The source text of a prefix expression over the given condition texts.
std::string infix(const std::string &expression, size_t *at, uint32_t *condition,
                  const std::vector<const char *> &texts) {
  char c = expression[(*at)++];
  if (c == '.') return std::string("( ") + texts[(*condition)++] + " )";
  if (c == 'N') return std::string("!").append(infix(expression, at, condition, texts));
  std::string left = infix(expression, at, condition, texts);
  std::string right = infix(expression, at, condition, texts);
  const char *op = (c == 'A' || c == 'a') ? " && " : (c == 'X') ? " ^ " : " || ";
  return "( " + left + op + right + " )";
}

// An if over a decision of several conditions, described by a BITCOND for modified condition
// coverage: its vectors are the hit entries base .. base + 2^n - 1 of class TE.
void CapsuleWriter::bitCondIf(const Scope &scope, uint32_t conditions) {
  constexpr uint32_t kTexts = sizeof kConditions / sizeof *kConditions;
  std::string expression = conditionExpression(rng_, conditions);
  std::vector<const char *> texts;
  uint32_t offset = rng_.Below(kTexts);
  for (uint32_t c = 0; c < conditions; ++c) texts.push_back(kConditions[(offset + c) % kTexts]);
  size_t at = 0;
  uint32_t counter = 0;
  std::string decision = infix(expression, &at, &counter, texts);
  uint32_t base = next_[kTE];
  next_[kTE] += 1u << conditions;
  uint32_t yes = point(kTA), no = point(kTA);
  tally_.decisions += conditions;
  std::string in = ind(scope.indent);

  put("DECISION SUM = 2 + 3 ID = ");
  num(yes);
  put(" | ");
  num(no);
  put("\n");
  listing(in + "if ");
  put("BITCOND = ( ");
  listing(decision);
  put(", ");
  listing("  /* C: ");
  put(", ");
  listing(" pairs ");
  put(", ");
  listing("; ");
  put(", ");
  listing(" others:");
  put(", ");
  listing(" ");
  put(",\n  ");
  quoted(expression);
  put(", ");
  num(base);
  put(", TE, ");
  num(kTypeConditions);
  put(", ");
  num(kTypeVectors);
  for (const char *text : texts) {
    put(",\n  ");
    listing(text);
  }
  put(" )\n");
  listing("\n" + in + "{\n");
  outcomeBody(scope, yes);
  listing(in + "}\n" + in + "else\n" + in + "{\n");
  outcomeBody(scope, no);
  listing(in + "}\n");
  put("/DECISION\n");
}

// An assertion macro: the listing shows the macro, the alternative text its expansion, with the
// expansion's own call point. Line ends in the expansion are not listing lines.
void CapsuleWriter::assertion(const Scope &scope) {
  const char *condition = pick(rng_, kConditions);
  if (rng_.PerMille(150)) {
    // A checkpoint the instrumentor added: an alternative text without a source text.
    put("ALT -ALT ");
    listing("rtgCheckpoint( " + std::to_string(rng_.Below(100)) + " );");
    put("/ALT\n");
    return;
  }
  put("ALT ");
  listing(ind(scope.indent) + "RT_ASSERT( " + condition + " );");
  put("-ALT ");
  listing(std::string("do {\n\tif ( !( ") + condition + " ) ) ");
  branch(kTB, point(kTB), kTypeCalls);
  listing(std::string("rtAssertFailed( \"") + kApplication + "\", __FILE__, __LINE__ );");
  endBranch();
  listing("\n} while ( 0 );");
  put("/ALT\n");
  listing("\n");
  ++tally_.calls;
}

// A call of an inline function whose body the popup shows.
void CapsuleWriter::inlinePopup(const Scope &scope) {
  std::string at = ind(scope.indent);
  if (rng_.PerMille(300)) {
    // The call is itself a jump into an operation: the popup's head is the jump alone.
    listing(at);
    put("POPUP ");
    jumpTo(pickTarget(scope.operation, 250), "");
  } else {
    put("POPUP ");
    listing(at + "setpoint_ = clampLevel( " + pick(rng_, kValues) + " );");
  }
  put("-POPUP ");
  listing("inline int clampLevel( int v )\n{\n\t");
  branch(kTP, point(kTP), kTypeBlocks);
  listing("return v < 0 ? 0 : ( v > limit_ ? limit_ : v );\n");
  endBranch();
  listing("}");
  put("/POPUP\n");
  listing("\n");
}

void CapsuleWriter::comment(const Scope &scope) {
  put("COMMENT ");
  const char *text = accented_ && rng_.PerMille(300) ? accented_ : pick(rng_, kCommentLines);
  listing(ind(scope.indent) + text + "\n");
  put("/COMMENT\n");
  ++tally_.commentLines;
  ++tally_.comments;
}

// Code compiled only for debugging: not instrumented.
void CapsuleWriter::debugBlock(const Scope &scope) {
  put("BRANCH NO ");
  listing("#ifdef PLANT_DEBUG\n" + ind(scope.indent) + "dumpState( stdout );\n#endif\n");
  endBranch();
}

// A trace call whose point is not counted in the totals: "!( n )".
void CapsuleWriter::tracedStatement(const Scope &scope) {
  put("BRANCH MARK = TB ID = !( ");
  num(point(kTB));
  put(" ) SUM = 4 ");
  listing(ind(scope.indent) + "RT_TRACE( \"" + plan_.name + "\", __LINE__ );\n");
  endBranch();
}

}  // namespace

std::vector<CapsulePlan> PlanCapsules(uint64_t seed, uint32_t count, uint32_t operations) {
  constexpr uint32_t kWords = sizeof kCapsuleWords / sizeof *kCapsuleWords;
  std::vector<CapsulePlan> plans(count);
  for (uint32_t i = 0; i < count; ++i) {
    Rng rng(seed, i, 0x91A);
    CapsulePlan &plan = plans[i];
    char prefix[16];
    auto end = std::to_chars(prefix, prefix + sizeof prefix, 1000000u + i % 1000000u).ptr;
    plan.name = std::string("C")
                    .append(prefix + 1, end)
                    .append("_")
                    .append(kCapsuleWords[rng.Below(kWords)]);
    // Most capsules are small; one in twelve is several times larger.
    uint32_t scale = rng.PerMille(85) ? 3 : 1;
    plan.states = static_cast<uint16_t>(scale * rng.Between(3, 10));
    plan.transitions =
        static_cast<uint16_t>(plan.states + rng.Between(plan.states / 2, plan.states));
    plan.choicePoints = static_cast<uint16_t>(rng.Between(0, 2 * scale));
    plan.operations = static_cast<uint16_t>(scale * rng.Between(4, 14));
    plan.nameOffset = static_cast<uint16_t>(rng.Below(256));
    plan.bigBitConds = i % 401 == 1 ? 1 : 0;
    // Drawn last, so that the default plans stay what they were.
    if (operations)
      plan.operations = static_cast<uint16_t>(operations / 2 + rng.Below(operations + 1));
  }
  return plans;
}

std::string OperationName(const CapsulePlan &plan, uint32_t k) {
  // 37 is odd, so k -> (offset + 37 k) mod 256 gives distinct pairs for k below 256.
  uint32_t pair = (plan.nameOffset + 37u * k) % 256u;
  std::string name = std::string(kVerbs[pair / 16]) + kNouns[pair % 16];
  if (k >= 256) name += std::to_string(k / 256);
  return name;
}

std::string AnchorName(const CapsulePlan &plan, uint32_t k) {
  return plan.name + "::" + OperationName(plan, k);
}

FileKeys WriteCapsuleFdc(const std::vector<CapsulePlan> &plans, uint32_t index, uint64_t seed,
                         uint32_t attempt, std::string *out) {
  return CapsuleWriter(plans, index, seed, attempt, out).Write();
}

}  // namespace workload
