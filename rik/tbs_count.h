// Applying trace hits to a Drik's branches for one view and counting reached and total points
// per link and coverage type, with the file totals added into the root and the report of
// execution errors.
#pragma once

#include "tbs_records.h"
#include "vezodi_io.h"

struct FilePart;

// Clears the hits of every branch of the link and of all links below it, and sets each
// branch's selected flag from its type's selection byte for the view.
void ResetMarks(Link *link, uint16_t viewIndex);

// Adds a file part's hits to the branches of every link of the Drik: counts are summed
// (saturating at 0xFFFFFFFF) for a count-oriented part, flags are ORed otherwise.
void ApplyHitSet(const FilePart *part, Drik *drik);

// Counts every link of the Drik, then recolours its listing. "No tree in D-RIK" when the Drik
// has no element tree.
void RecomputeDrik(Drik *drik);
// The counting half of RecomputeDrik: every link's cells, the listing left as it is.
void CountDrik(Drik *drik);

// Fills the count cells of the link and of all links below it: each elementary type's cell
// covers the link's own branches of that type and everything below; each sum type's cell adds
// up, at the same link, the final cells of the types it names.
void CountLink(CoverageTypeGroup *groups, Link *link);

// Adds the cells of the Drik's top-level links into the root's cells, through the merged types.
void AddDrikToRoot(Drik *drik, CountCell **rootCounts);

// Sends VEZODI_MSG_EXEC_ERROR (kind 0) for every reported execution error that an FDC file
// declares, with the declared name and the reporting trace file's path.
void ReportExecErrors(const ExecErrorEntry *declared, const ExecErrorEntry *reported);
