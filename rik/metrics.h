// Base metrics of a node (VG, INST, LINES, HALS) kept as index-sorted lists on each link, their
// accumulation up the tree into subtree statistics, and the descriptor table that formats them.
#pragma once

// One entry of a metric list, sorted by index, at most one per index.
struct MetricEntry {
  int index;          // metric index 0-7 (even: a node's own record; odd: subtree statistics)
  void *record;       // the record of that index; owned by the list
  MetricEntry *next;  // next entry, higher index; null at the end
};

// Frees every record and entry of the list.
void FreeMetrics(MetricEntry *list);
