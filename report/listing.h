// The annotated listing of one file as the writers show it: lines of text segments in their
// colour states, the coverage points that stand on each line, jumps, decisions, the couples of
// modified conditions, ALT alternatives and popup bodies. Collected when its file's turn comes,
// handed to every writer, then dropped.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model.h"

// Flags of a segment.
constexpr uint8_t SEG_COMMENT = 1;      // text of a COMMENT block
constexpr uint8_t SEG_ALT_HEAD = 2;     // head of an ALT block: its colour sums up the alternative
constexpr uint8_t SEG_POPUP_HEAD = 4;   // head of a popup: its colour sums up the body
constexpr uint8_t SEG_UNREACHABLE = 8;  // a BRANCH UNREACHABLE marker (no text)
constexpr uint8_t SEG_SHORTCUT = 16;    // a SHORTCUT marker (no text): an early exit
constexpr uint8_t SEG_NO_BRANCH = 32;   // text of a BRANCH NO block (not instrumented)

// One piece of listing text.
struct Segment {
  std::string_view text;  // the text; empty for a marker; in a block it may hold line ends
  uint8_t state = 0;      // colour state: 0 none, 1 reached, 2 not reached, 3 partially, 4 never
  uint8_t flags = 0;      // SEG_ flags
  int32_t jump = -1;      // index into FileListing::jumps for a text inside a jump; else -1
};

// Forms of a coverage point.
constexpr uint8_t POINT_SINGLE = 0;    // one numbered point
constexpr uint8_t POINT_COMPOUND = 1;  // a point over other points (a condition's couples)
constexpr uint8_t POINT_RANGE = 2;     // one point per number of a range (many BITCOND vectors)

// One coverage point (or range of points) standing on a listing line.
struct PointMark {
  uint8_t hitClass = 0;  // 0-3 (TP, TA, TB, TE)
  uint8_t form = POINT_SINGLE;
  uint32_t index = 0;    // its number; the first number of a range
  uint32_t size = 1;     // points it stands for (a range's numbers)
  uint32_t reached = 0;  // how many of them were reached
  uint32_t hits = 0;     // a single point's hits: a count in count mode, else 0 or 1
  int32_t type = -1;     // its coverage type's index in ReportModel::types; -1 when none
};

// A jump from listing text to an element, possibly in another file.
struct JumpLink {
  std::string_view name;  // the jump's NAME (the LINK anchor it looks for)
  JumpTarget target;      // where it leads; file -1 when unresolved
};

// One outcome of a decision.
struct Outcome {
  bool hasNumber = false;  // the outcome is a single numbered point
  uint32_t number = 0;     // its number
  bool reached = false;    // it was taken
};

// A DECISION block: which of its outcomes were taken.
struct DecisionNote {
  uint32_t line = 0;              // listing line where the block begins
  std::vector<Outcome> outcomes;  // in listing order
  bool hasDefault = false;        // a default outcome was declared and found
  Outcome defaultOutcome;         // the default outcome
};

// One couple of a modified condition: two vectors that differ in the condition alone.
struct Couple {
  std::string_view first, second;            // the two vectors' names ("FT", "TT")
  uint32_t firstIndex = 0, secondIndex = 0;  // their point numbers
  bool found = false;                        // both vectors were executed
};

// A condition of a BITCOND decision (a point over its couples).
struct ConditionNote {
  uint32_t line = 0;            // listing line of the condition
  std::string_view condition;   // the condition's first text
  bool reached = false;         // one couple was found
  std::vector<Couple> couples;  // in the order of the decision's vectors
};

// Kinds of a block shown beside its line.
constexpr uint8_t BLOCK_ALT = 0;    // the alternative texts of an ALT block
constexpr uint8_t BLOCK_POPUP = 1;  // the body of a popup

// An ALT alternative or a popup body, shown folded beside the line of its head.
struct BlockNote {
  uint32_t line = 0;              // listing line of the head
  uint8_t kind = BLOCK_ALT;       // BLOCK_ALT or BLOCK_POPUP
  uint8_t state = 0;              // the head's colour state (the summary of the block)
  std::vector<Segment> segments;  // its texts, line ends included in them
};

// The listing of one file.
struct FileListing {
  std::vector<Segment> segments;          // the listing's texts in order
  std::vector<uint32_t> lineStart;        // per line (from line 1) its first segment, then the end
  std::vector<PointMark> points;          // the points in listing order
  std::vector<uint32_t> pointStart;       // per line its first point, then the end
  std::vector<JumpLink> jumps;            // referenced by segments
  std::vector<DecisionNote> decisions;    // in listing order
  std::vector<ConditionNote> conditions;  // in listing order
  std::vector<BlockNote> blocks;          // in listing order of their heads

  uint32_t lineCount() const { return lineStart.empty() ? 0 : uint32_t(lineStart.size() - 1); }
};
