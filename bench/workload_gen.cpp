// workload_gen: writes a deterministic workload for the benchmarks, a model of N capsule source
// files as FDC files plus the coverage trace of a run of its tests. The same arguments give the
// same bytes on every run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "workload_fdc.h"
#include "workload_trace.h"

namespace {

namespace fs = std::filesystem;

// Size presets: capsule counts that give about 5, 100 and 500 MB of FDC files with the default
// seed (sizes vary by a few per cent with the seed); wide gives about 500 MB in fewer, larger
// files (about 100 KB each, 50 operations per capsule on average), widemedium a fifth of it in
// files of the same shape.
struct Preset {
  const char *name;
  uint32_t capsules;
  uint32_t operations;  // mean operations per capsule; 0: the default mix
};
constexpr Preset kPresets[] = {{"small", 162, 0},
                               {"medium", 3470, 0},
                               {"large", 17350, 0},
                               {"widemedium", 1000, 50},
                               {"wide", 5000, 50}};
// The largest mean number of operations per capsule (operation counts are 16-bit).
constexpr uint64_t kMaxOperations = 20000;

void usage() {
  std::fprintf(
      stderr,
      "Usage: workload_gen <out-dir> <capsule-count | small | medium | large | widemedium |\n"
      "                    wide>\n"
      "                    [--seed S] [--hit-fraction F] [--tests T] [--test-share P]\n"
      "                    [--counts] [--trace-only] [--operations N]\n"
      "\n"
      "Writes <out-dir>/fdc/<capsule>.fdc (one FDC file per capsule source file; FDC\n"
      "files already there are removed first) and <out-dir>/trace.txt.\n"
      "\n"
      "  --seed S          seed of every random choice (default 1)\n"
      "  --hit-fraction F  fraction of the coverage points reached (default 0.6)\n"
      "  --tests T         test headers in the trace, 1 to 1000 (default 3)\n"
      "  --test-share P    probability that each other test also reaches a reached\n"
      "                    point (default 0.25); more tests and a larger share give\n"
      "                    longer traces over the same model\n"
      "  --counts          count-oriented tests: CO headers, a count on every hit\n"
      "  --trace-only      write the whole trace but only the first capsule's FDC\n"
      "                    file, for timing the trace reader on a long trace\n"
      "  --operations N    every capsule has N/2 to 3N/2 operations (mean N, at most\n"
      "                    20000) instead of the default mix; about 2 KB of FDC each\n"
      "\n"
      "Size presets (FDC bytes with the default seed):\n");
  for (const Preset &preset : kPresets) {
    std::fprintf(stderr, "  %-10s %6u capsules", preset.name, preset.capsules);
    if (preset.operations) std::fprintf(stderr, ", --operations %u", preset.operations);
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "  (small ~5 MB, medium and widemedium ~100 MB, large and wide ~500 MB)\n");
}

bool parseUnsigned(const char *text, uint64_t max, uint64_t *value) {
  if (!*text) return false;
  char *end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (*end || errno || v > max) return false;
  *value = v;
  return true;
}

bool writeFile(const fs::path &path, const std::string &bytes) {
  std::FILE *stream = std::fopen(path.c_str(), "wb");
  if (!stream) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  return std::fclose(stream) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    usage();
    return 2;
  }
  fs::path outDir = argv[1];
  uint64_t capsules = 0, operations = 0;
  for (const Preset &preset : kPresets)
    if (std::strcmp(argv[2], preset.name) == 0) {
      capsules = preset.capsules;
      operations = preset.operations;
    }
  if (capsules == 0 && (!parseUnsigned(argv[2], 999999, &capsules) || capsules == 0)) {
    usage();
    return 2;
  }
  workload::TraceOptions options{1, 0.6, 3, 0.25, false};
  bool traceOnly = false;
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    bool hasValue = i + 1 < argc;
    uint64_t value = 0;
    if (option == "--seed" && hasValue && parseUnsigned(argv[i + 1], UINT64_MAX, &value)) {
      options.seed = value;
      ++i;
    } else if (option == "--tests" && hasValue && parseUnsigned(argv[i + 1], 1000, &value) &&
               value > 0) {
      options.tests = static_cast<uint32_t>(value);
      ++i;
    } else if ((option == "--hit-fraction" || option == "--test-share") && hasValue) {
      char *end = nullptr;
      double fraction = std::strtod(argv[++i], &end);
      if (*end || !(fraction >= 0 && fraction <= 1)) {
        usage();
        return 2;
      }
      (option == "--hit-fraction" ? options.hitFraction : options.testShare) = fraction;
    } else if (option == "--counts") {
      options.counts = true;
    } else if (option == "--trace-only") {
      traceOnly = true;
    } else if (option == "--operations" && hasValue &&
               parseUnsigned(argv[i + 1], kMaxOperations, &value) && value > 0) {
      operations = value;
      ++i;
    } else {
      usage();
      return 2;
    }
  }

  fs::path fdcDir = outDir / "fdc";
  std::error_code error;
  fs::create_directories(fdcDir, error);
  if (error) {
    std::fprintf(stderr, "workload_gen: cannot create %s: %s\n", fdcDir.c_str(),
                 error.message().c_str());
    return 1;
  }
  // Files of an earlier, larger workload would join this one.
  std::vector<fs::path> stale;
  for (const fs::directory_entry &entry : fs::directory_iterator(fdcDir))
    if (entry.path().extension() == ".fdc") stale.push_back(entry.path());
  for (const fs::path &path : stale) fs::remove(path);

  std::vector<workload::CapsulePlan> plans = workload::PlanCapsules(
      options.seed, static_cast<uint32_t>(capsules), static_cast<uint32_t>(operations));
  std::vector<workload::FileKeys> files;
  files.reserve(plans.size());
  std::set<std::pair<uint32_t, uint32_t>> keys;
  std::string text;
  uint64_t fdcBytes = 0, points[workload::kHitClasses] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < plans.size(); ++i) {
    workload::FileKeys file;
    // Two files with the same keys would be one source file to the reader: draw another
    // checksum until the keys are new.
    for (uint32_t attempt = 0;; ++attempt) {
      file = workload::WriteCapsuleFdc(plans, i, options.seed, attempt, &text);
      if (keys.insert({file.ft, file.dc}).second) break;
    }
    fs::path path = fdcDir / (plans[i].name + ".fdc");
    if ((!traceOnly || i == 0) && !writeFile(path, text)) {
      std::fprintf(stderr, "workload_gen: cannot write %s\n", path.c_str());
      return 1;
    }
    fdcBytes += text.size();
    for (int c = 0; c < workload::kHitClasses; ++c) points[c] += file.points[c];
    files.push_back(file);
  }

  fs::path tracePath = outDir / "trace.txt";
  std::FILE *trace = std::fopen(tracePath.c_str(), "wb");
  if (!trace) {
    std::fprintf(stderr, "workload_gen: cannot write %s\n", tracePath.c_str());
    return 1;
  }
  workload::TraceStats stats = workload::WriteTrace(trace, files, options);
  if (std::fclose(trace) != 0) {
    std::fprintf(stderr, "workload_gen: cannot write %s\n", tracePath.c_str());
    return 1;
  }

  std::printf(
      "%zu FDC files, %llu bytes; hit entries TP %llu, TA %llu, TB %llu, TE %llu\n", plans.size(),
      static_cast<unsigned long long>(fdcBytes), static_cast<unsigned long long>(points[0]),
      static_cast<unsigned long long>(points[1]), static_cast<unsigned long long>(points[2]),
      static_cast<unsigned long long>(points[3]));
  std::printf("trace: %llu bytes, %llu file parts, %llu hit lines\n",
              static_cast<unsigned long long>(stats.bytes),
              static_cast<unsigned long long>(stats.parts),
              static_cast<unsigned long long>(stats.hitLines));
  return 0;
}
