// The trace writer of the workload generator: test headers (NT, DT, CO), one FT/DC block per
// file that a test reached, its hit lines in entry order per class, and a few execution errors.
#include "workload_trace.h"

#include "workload_rng.h"

namespace workload {
namespace {

constexpr const char *kCodes[kHitClasses] = {"TP", "TA", "TB", "TE"};
constexpr size_t kFlushSize = 1 << 22;

// Whether test reached an entry, and how often, from the entry's two draws: a reached entry
// is reached by one test drawn from its bits and by each other test with probability
// testShare. Two draws per entry, whatever their outcome, so that an entry's fate depends only
// on its place in the file.
uint32_t hitsOf(Rng &rng, uint32_t test, const TraceOptions &options) {
  bool reached = rng.Unit() < options.hitFraction;
  uint64_t bits = rng.Next();
  if (!reached) return 0;
  uint64_t own = Rng::Mix(bits ^ (0x5D1Bull * (test + 1)));
  if (bits % options.tests != test &&
      static_cast<double>(own >> 11) * (1.0 / 9007199254740992.0) >= options.testShare)
    return 0;
  // Most points run a few times, some in loops thousands of times.
  return (own >> 3) % 8 == 0 ? 1 + static_cast<uint32_t>((own >> 8) % 20000)
                             : 1 + static_cast<uint32_t>((own >> 8) % 12);
}

void flush(std::FILE *stream, std::string *buffer, TraceStats *stats) {
  std::fwrite(buffer->data(), 1, buffer->size(), stream);
  stats->bytes += buffer->size();
  buffer->clear();
}

void header(std::string *out, uint32_t test, const TraceOptions &options) {
  *out += "NT \"nightly_regression_";
  *out += std::to_string(test + 1);
  *out += "\" ";
  AppendTraceNumber(out, test + 1);
  *out += " ";
  AppendTraceNumber(out, 20240000 + test);
  *out += "\n";
  // The date is a text, a number, or left out.
  if (test % 3 == 0) {
    *out += "DT \"2024-05-";
    *out += std::to_string(10 + test % 20);
    *out += " 02:13:44\"\n";
  } else if (test % 3 == 1) {
    *out += "DT ";
    AppendTraceNumber(out, 1715900000u + test * 3600u);
    *out += "\n";
  }
  if (options.counts) *out += "CO\n";
}

}  // namespace

void AppendTraceNumber(std::string *out, uint32_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  do {
    out->push_back(kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
}

TraceStats WriteTrace(std::FILE *stream, const std::vector<FileKeys> &files,
                      const TraceOptions &options) {
  TraceStats stats;
  std::string out, part;
  out.reserve(kFlushSize + (1 << 16));
  for (uint32_t test = 0; test < options.tests; ++test) {
    header(&out, test, options);
    for (size_t f = 0; f < files.size(); ++f) {
      const FileKeys &file = files[f];
      Rng rng(options.seed, f, 0x7ACE);
      part.clear();
      uint64_t lines = 0;
      for (int c = 0; c < kHitClasses; ++c) {
        for (uint32_t entry = 0; entry < file.points[c]; ++entry) {
          uint32_t count = hitsOf(rng, test, options);
          if (count == 0) continue;
          part += kCodes[c];
          part += ' ';
          AppendTraceNumber(&part, entry);
          if (options.counts) {
            part += ' ';
            AppendTraceNumber(&part, count);
          }
          part += '\n';
          ++lines;
        }
      }
      if (lines == 0) continue;
      out += "FT ";
      AppendTraceNumber(&out, file.ft);
      out += "\nDC ";
      AppendTraceNumber(&out, file.dc);
      out += '\n';
      out += part;
      stats.hitLines += lines;
      ++stats.parts;
      if (out.size() >= kFlushSize) flush(stream, &out, &stats);
    }
    // Execution errors reported while the tests ran: identifiers that the FDC files declare
    // (1, 7, 0x22) and one that none declares (5).
    if (test == 0) out += "EI 7\n";
  }
  out += "EI 1\nEI 22\nEI 5\n";
  flush(stream, &out, &stats);
  return stats;
}

}  // namespace workload
