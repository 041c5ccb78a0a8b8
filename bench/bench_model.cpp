// Models for the micro-benchmarks: the workload generator's capsules and trace written to a
// scratch directory, and a context that loads them through LoadFile and ComputeCoverage.
#include "bench_model.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "vezodi.h"
#include "workload_fdc.h"
#include "workload_trace.h"

namespace bench {

namespace fs = std::filesystem;

ModelFiles WriteModel(uint32_t capsules, bool small, uint32_t tests) {
  ModelFiles model;
  std::string pattern = (fs::temp_directory_path() / "tinctor-bench-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX of the writable pattern buffer in place and returns it,
  // so the scratch directory's name comes from that rewritten buffer.
  model.dir = mkdtemp(pattern.data());
  std::vector<workload::CapsulePlan> plans = workload::PlanCapsules(1, capsules);
  // The small counts overwrite each plan only after planning, so capsule names and the number of
  // capsules stay as PlanCapsules chose them.
  if (small)
    for (workload::CapsulePlan &plan : plans) {
      plan.states = 2;
      plan.transitions = 3;
      plan.choicePoints = 1;
      plan.operations = 3;
      plan.bigBitConds = 0;
    }
  std::vector<workload::FileKeys> keys;
  std::set<std::pair<uint32_t, uint32_t>> seen;
  std::string text;
  for (uint32_t i = 0; i < plans.size(); ++i) {
    workload::FileKeys file;
    // The capsule is generated again with attempt 1, 2 and so on until its (ft, dc) key pair
    // differs from every earlier file's pair, so no two files share keys; text keeps the accepted
    // attempt's content, and that content is what gets written.
    for (uint32_t attempt = 0;; ++attempt) {
      file = workload::WriteCapsuleFdc(plans, i, 1, attempt, &text);
      if (seen.insert({file.ft, file.dc}).second) break;
    }
    // keys gets each file's accepted pair in plan order, and the trace is generated from this
    // list.
    keys.push_back(file);
    std::string path = model.dir + "/" + plans[i].name + ".fdc";
    // The temporary stream writes text and closes at the end of this statement.
    std::ofstream(path, std::ios::binary) << text;
    model.fdc.push_back(path);
    model.fdcBytes += text.size();
  }
  model.trace = model.dir + "/trace.txt";
  std::FILE *trace = std::fopen(model.trace.c_str(), "wb");
  workload::WriteTrace(trace, keys, workload::TraceOptions{1, 0.6, tests, 0.25, false});
  std::fclose(trace);
  return model;
}

void RemoveModel(const ModelFiles &model) {
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing.
  fs::remove_all(model.dir, ec);
}

Context *LoadModel(const ModelFiles &model) {
  Context *context = CreateContext();
  for (const std::string &path : model.fdc)
    if (LoadFile(context, path.c_str()) != LOAD_FDC) {
      std::fprintf(stderr, "bench: %s did not load\n", path.c_str());
      std::exit(1);
    }
  if (LoadFile(context, model.trace.c_str()) != LOAD_TRACE) {
    std::fprintf(stderr, "bench: %s did not load\n", model.trace.c_str());
    std::exit(1);
  }
  // Coverage is computed once, after all the files and the trace are in.
  ComputeCoverage(context);
  return context;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace bench
