// A survey of a loaded and computed context, read from the library's records: what the checker
// and the generator's tests ask of a workload (constructs present, jumps resolved, transitions
// whose next line starts with a jump, trace parts that match their files).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct Context;
struct Drik;

namespace bench {

// What a context's Driks hold.
struct ModelSurvey {
  uint64_t driks = 0;                      // Driks after ComputeCoverage
  uint64_t links = 0;                      // links at every level
  uint64_t nodesOfKind[32] = {};           // links by node kind
  uint64_t elementsOfKind[32] = {};        // display elements by ELT_ kind, popup bodies included
  uint64_t unreachable = 0;                // BRANCH UNREACHABLE markers
  uint64_t uncounted = 0;                  // branches written as !( ... )
  uint64_t compound = 0;                   // branches over an expression of other branches
  uint64_t outcomeLists = 0;               // decisions with an outcome list
  uint64_t defaults = 0;                   // decisions with a default outcome
  uint64_t bitCondVectors[31] = {};        // BITCOND vectors by the BITCOND's condition count:
                                           // listed vectors (a branch over a T/F name) and the
                                           // entries of ranges that stand for unlisted ones
  uint64_t withMetrics = 0;                // links that carry metrics
  uint64_t withEncoding = 0;               // Driks with an ENCODING clause
  uint64_t watched = 0;                    // transitions and choice points
  uint64_t followed = 0;                   // of those, the ones whose next line is in a jump
  uint64_t jumps = 0;                      // JUMP elements
  uint64_t crossFile = 0;                  // jumps whose anchor is in another Drik
  std::vector<std::string> unresolved;     // "<FDC path>: <jump name>" of jumps left unresolved
  std::vector<std::string> topLevelNames;  // name of each Drik's first top-level link
};

// Surveys a context after ComputeCoverage (it opens and releases a view of its own).
ModelSurvey SurveyModel(Context *context);

// The hit entries of a Drik's coverage points per hit class, sorted: the numbers of its
// single-point branches and every entry of its BITCOND vector ranges.
std::array<std::vector<uint32_t>, 4> DrikEntries(const Drik *drik);

// How the trace parts of a computed context match its Driks.
struct TraceSurvey {
  uint64_t parts = 0;          // parts of the shared test
  uint64_t countOriented = 0;  // of those, the count-oriented ones
  uint64_t reached[4] = {};    // reached entries per hit class
  uint64_t unknownParts = 0;   // parts whose keys are no Drik's
  uint64_t undeclared = 0;     // reached entries that are no coverage point of the part's Drik
};
TraceSurvey SurveyTrace(Context *context);

}  // namespace bench
