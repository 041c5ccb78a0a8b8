// Source-file keys and check: the FT and DC keys by which trace files address a source file,
// the making of a statement's Drik, and file modification times.
//
// The keys are computed the same way by the instrumentor and by the instrumented application,
// so PathKey and FoldKeyText must stay bit for bit as they are.
#pragma once

#include <cstdint>

#include "tbs_records.h"

// The CHECKSUM clause of a RIK statement. Made by the grammar, read by NewDrik, then freed by the
// grammar with FreeChecksum.
struct ChecksumRecord {
  uint8_t count;    // numbers given: 1 ("CHECKSUM = n") or 2 ("CHECKSUM = n & m")
  uint32_t first;   // n: the start of the DC key
  uint32_t second;  // m: the FT key itself when count is 2; 0 otherwise
};

// A checksum record with the given count and numbers.
ChecksumRecord *NewChecksum(uint8_t count, uint32_t first, uint32_t second);
// Frees the record; null is accepted.
void FreeChecksum(ChecksumRecord *checksum);

// Makes the Drik of one RIK statement. sourceName and sourceDir hold the SRC and DIR bytes as
// written; the source path is the directory bytes directly followed by the name bytes. The Drik
// gets: ft = PathKey(source path), or checksum->second when checksum->count is 2 or more;
// dc = FoldKeyText of keyText over checksum->first (over 0 when checksum is null, a statement
// without CHECKSUM); sourceName and sourceDir decoded with the codec named by encoding (the
// locale's when none is named or known) and interned as UTF-8; encoding, keyText, date,
// coverageTypes and firstLink as given (the Drik owns the last two from now on); markedView
// NO_VIEW; everything else null or 0. When the source file exists and its modification time
// differs from date by other than whole hours, VEZODI_MSG_SOURCE_CHANGED (the file is newer) or
// VEZODI_MSG_SOURCE_OLDER (older) is reported with the source path. The checksum stays the
// caller's.
Drik *NewDrik(PoolEntry *encoding, PoolEntry *keyText, PoolEntry *sourceName, PoolEntry *sourceDir,
              uint32_t date, const ChecksumRecord *checksum, CoverageTypeGroup *coverageTypes,
              Link *firstLink);

// The FT key of a path: 0x4A4A4A4A XORed with each big-endian 4-byte word of the text read as
// signed bytes, zero-padded with at least one zero byte. A text of 32764 bytes or more gives
// 0x4A4A4A4A. A null text ends the run with the internal-error banner "Cannot eval file key".
uint32_t PathKey(const char *text);

// Folds a text into *accumulator: each big-endian 4-byte word of the text, read as unsigned
// bytes and zero-padded, is XORed in. Any length; an empty or null text changes nothing.
void FoldKeyText(uint32_t *accumulator, const char *text);

// The modification time of the file at path in seconds, truncated to 32 bits; 0, with errno
// reset to 0, when the file cannot be examined.
uint32_t FileTime(const char *path);
