// The model side of the workload generator: the plan of every capsule of a generated
// application (fixed first, so that one file can call the operations of another) and the writer
// of one capsule's FDC file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace workload {

// Hit classes in the order of the trace record codes TP, TA, TB, TE.
constexpr int kHitClasses = 4;

// The shape of one capsule. Names and counts only; the content of its file is drawn when the
// file is written, from the run's seed and the capsule's index.
struct CapsulePlan {
  std::string name;       // capsule name, "C000042_Valve"; its source file is name + ".cpp"
  uint16_t states;        // STATE nodes
  uint16_t transitions;   // TRANSITION nodes
  uint16_t choicePoints;  // CHOICE_POINT nodes
  uint16_t operations;    // METHOD nodes; each declares one LINK anchor that jumps can target
  uint16_t nameOffset;    // picks the operation names (OperationName)
  uint8_t bigBitConds;    // operations that hold a BITCOND of 13 conditions
};

// The plans of count capsules under seed. Capsule i is named C<i, six digits>_<word>, so file
// names sort in capsule order. With operations 0 a capsule has 4 to 14 operations, three times as
// many for one in twelve; otherwise every capsule has between half and one and a half times that
// many (about 2 KB of FDC per operation), everything else drawn as with 0.
std::vector<CapsulePlan> PlanCapsules(uint64_t seed, uint32_t count, uint32_t operations = 0);

// The name of operation k of a capsule (k below plan.operations; distinct within the capsule).
std::string OperationName(const CapsulePlan &plan, uint32_t k);

// The anchor name of operation k of a capsule: "<capsule>::<operation>".
std::string AnchorName(const CapsulePlan &plan, uint32_t k);

// What the trace needs of one written FDC file: its keys and how many hit entries of each class
// its coverage points use (entries 0 to points[c] - 1 of class c are all points of the file).
struct FileKeys {
  uint32_t ft;                   // FT key, as the reader computes it from SRC/DIR or CHECKSUM
  uint32_t dc;                   // DC key, from CHECKSUM and TOKEN
  uint32_t points[kHitClasses];  // entries used per hit class
};

// Writes the FDC file of capsule index into out (replacing its content) and returns its keys.
// attempt, normally 0, changes the file's checksum: the caller retries with 1, 2, ... when the
// keys collide with those of an earlier file.
FileKeys WriteCapsuleFdc(const std::vector<CapsulePlan> &plans, uint32_t index, uint64_t seed,
                         uint32_t attempt, std::string *out);

}  // namespace workload
