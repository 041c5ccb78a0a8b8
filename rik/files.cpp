// Source-file keys and check: PathKey and FoldKeyText, the making of a statement's Drik with the
// source-time warnings, and file modification times.
#include "files.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>

#include "alpha.h"
#include "machine.h"
#include "message.h"
#include "stx_rik_codec.h"

namespace {

// The instrumentor keeps key lengths in 16-bit signed words: from this length on, its padded
// length is no longer positive and no word is read.
constexpr size_t kLongestKeyedPath = 32763;
constexpr uint32_t kKeySeed = 0x4A4A4A4A;
constexpr int32_t kSecondsPerHour = 3600;

// Byte k of the zero-padded text, as the caller's signedness asks.
inline uint32_t signedByte(const char *text, size_t length, size_t k) {
  return k < length ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[k])))
                    : 0;
}
inline uint32_t unsignedByte(const char *text, size_t length, size_t k) {
  return k < length ? static_cast<unsigned char>(text[k]) : 0;
}

// Warns when the source file on disk is not the one instrumented at date. Whole-hour differences
// are time-zone or daylight-saving shifts, not changes.
void checkSourceTime(const char *path, uint32_t date) {
  uint32_t onDisk = FileTime(path);
  if (onDisk == 0 || onDisk == date) return;
  int32_t difference = static_cast<int32_t>(onDisk - date);
  if (difference % kSecondsPerHour == 0) return;
  if (date < onDisk)
    ReportError("VEZODI_MSG_SOURCE_CHANGED", path);
  else
    ReportError("VEZODI_MSG_SOURCE_OLDER", path);
}

PoolEntry *decodedName(const TextDecoder &decoder, const PoolEntry *bytes) {
  return bytes ? InternDecoded(decoder, bytes->text, bytes->length) : nullptr;
}

}  // namespace

ChecksumRecord *NewChecksum(uint8_t count, uint32_t first, uint32_t second) {
  ChecksumRecord *checksum = CheckedNew<ChecksumRecord>();
  checksum->count = count;
  checksum->first = first;
  checksum->second = second;
  return checksum;
}

void FreeChecksum(ChecksumRecord *checksum) { CheckedFree(checksum); }

Drik *NewDrik(PoolEntry *encoding, PoolEntry *keyText, PoolEntry *sourceName, PoolEntry *sourceDir,
              uint32_t date, const ChecksumRecord *checksum, CoverageTypeGroup *coverageTypes,
              Link *firstLink) {
  Drik *drik = CheckedNew<Drik>();

  uint32_t nameLength = sourceName ? sourceName->length : 0;
  uint32_t dirLength = sourceDir ? sourceDir->length : 0;
  char *path = static_cast<char *>(CheckedAlloc(size_t{nameLength} + dirLength + 1));
  if (dirLength) std::memcpy(path, sourceDir->text, dirLength);
  if (nameLength) std::memcpy(path + dirLength, sourceName->text, nameLength);
  drik->ft = PathKey(path);

  TextDecoder decoder;
  if (!encoding || !DecoderForName(encoding->text, &decoder)) decoder = LocaleDecoder();
  drik->sourceName = decodedName(decoder, sourceName);
  drik->sourceDir = decodedName(decoder, sourceDir);

  drik->date = static_cast<int32_t>(date);
  checkSourceTime(path, date);
  CheckedFree(path);

  uint32_t dc = checksum ? checksum->first : 0;
  FoldKeyText(&dc, EntryText(keyText));
  drik->dc = dc;
  if (checksum && checksum->count >= 2) drik->ft = checksum->second;

  drik->encoding = encoding;
  drik->keyText = keyText;
  drik->coverageTypes = coverageTypes;
  drik->firstLink = firstLink;
  drik->markedView = NO_VIEW;
  return drik;
}

uint32_t PathKey(const char *text) {
  if (!text)
    InternalError(QCoreApplication::translate("Assertion", "Cannot eval file key"), nullptr, 0);
  size_t length = std::strlen(text);
  uint32_t key = kKeySeed;
  if (length > kLongestKeyedPath) return key;
  // Words up to and including the one holding the terminating zero.
  for (size_t i = 0; i <= length; i += 4) {
    uint32_t word = signedByte(text, length, i);
    word = word * 256 + signedByte(text, length, i + 1);
    word = word * 256 + signedByte(text, length, i + 2);
    word = word * 256 + signedByte(text, length, i + 3);
    key ^= word;
  }
  return key;
}

void FoldKeyText(uint32_t *accumulator, const char *text) {
  if (!text) return;
  size_t length = std::strlen(text);
  for (size_t i = 0; i < length; i += 4) {
    *accumulator ^= unsignedByte(text, length, i) << 24 | unsignedByte(text, length, i + 1) << 16 |
                    unsignedByte(text, length, i + 2) << 8 | unsignedByte(text, length, i + 3);
  }
}

uint32_t FileTime(const char *path) {
  struct stat status;
  if (!path || stat(path, &status) != 0) {
    errno = 0;
    return 0;
  }
  return static_cast<uint32_t>(status.st_mtime);
}
