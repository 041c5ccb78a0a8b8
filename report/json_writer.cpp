// Writing the model as JSON through the streaming writer: members in a fixed order, rates with
// one decimal as the library rounds them (null without points), metric values as the library
// formats them (null where it cannot compute one).
#include "json_writer.h"

#include <ctime>

#include "json_stream.h"

namespace {

// The rate is null when there are no points, so an empty type is not reported as 0 or 100.
void writeCounts(JsonStream &json, const Counts &c) {
  json.member("reached", c.reached);
  json.member("total", c.total);
  json.key("rate");
  if (c.hasPoints())
    json.decimal(c.rate());
  else
    json.null();
}

// counts must point at one Counts per entry of model.types, matched by index.
void writeTypes(JsonStream &json, const ReportModel &model, const Counts *counts) {
  json.key("types");
  json.beginArray();
  for (size_t t = 0; t < model.types.size(); ++t) {
    json.beginObject(true);
    json.member("name", model.types[t]);
    writeCounts(json, counts[t]);
    json.endObject();
  }
  json.endArray();
}

void writeClasses(JsonStream &json, const std::array<uint32_t, kNodeClasses> &classes) {
  json.key("classes");
  json.beginObject(true);
  for (int c = 0; c < kNodeClasses; ++c) json.member(ClassKey(NodeClass(c)), classes[size_t(c)]);
  json.endObject();
}

// The metric values of an element: the node's own, then its subtree's statistics.
void writeMetrics(JsonStream &json, const ReportModel &model, const std::string &packed) {
  json.key("metrics");
  json.beginObject();
  for (int subtree = 0; subtree < 2; ++subtree) {
    json.key(subtree ? "subtree" : "own");
    json.beginObject(true);
    for (size_t i = 0; i < packed.size();) {
      const MetricRow &row = model.metricRows[static_cast<unsigned char>(packed[i])];
      size_t end = packed.find('\0', i + 1);
      std::string_view value(packed.data() + i + 1, end - i - 1);
      i = end + 1;
      if ((row.index % 2 == 1) != (subtree == 1)) continue;
      json.key(row.id);
      if (IsUncomputedMetric(value))
        json.null();
      else
        json.string(value);
    }
    json.endObject();
  }
  json.endObject();
}

void writeElement(JsonStream &json, const ReportModel &model, const FileSummary &file,
                  size_t index) {
  const ElementSummary &e = file.elements[index];
  json.beginObject();
  json.member("name", e.name);
  json.member("kind", KindName(e.kind));
  json.member("line", e.line);
  json.member("class", ClassKey(e.nodeClass));
  json.member("covered", e.covered);
  json.member("total", e.counts.total);
  // elementTypes holds one block of types per element, so with 3 types, element 2 starts at entry
  // 6.
  writeTypes(json, model, &file.elementTypes[index * model.types.size()]);
  if (e.jumpFollowed) {
    json.key("jump");
    json.beginObject(true);
    json.member("text", e.jumpText);
    json.member("reached", e.jumpCounts.reached);
    json.member("total", e.jumpCounts.total);
    // A resolved target is given as the FDC path of its file; an unresolved one gives null.
    json.key("file");
    if (e.jumpTarget.file >= 0)
      json.string(model.files[size_t(e.jumpTarget.file)].fdcPath);
    else
      json.null();
    json.member("line", e.jumpTarget.line);
    json.endObject();
  }
  json.key("notReached");
  json.beginArray();
  // The points not reached are the missedCount entries of file.missed that start at firstMissed;
  // an index the point lacks is written as null.
  for (uint32_t k = 0; k < e.missedCount; ++k) {
    const MissedPoint &p = file.missed[e.firstMissed + k];
    json.beginObject(true);
    json.member("class", HitClassCode(p.hitClass));
    json.key("index");
    if (p.hasIndex)
      json.integer(p.index);
    else
      json.null();
    json.member("line", p.line);
    json.endObject();
  }
  json.endArray();
  json.key("tests");
  json.beginArray(true);
  for (uint32_t k = 0; k < e.testCount; ++k)
    json.string(model.tests[file.testRefs[e.firstTest + k]].name);
  json.endArray();
  writeMetrics(json, model, e.metrics);
  json.endObject();
}

void writeFile(JsonStream &json, const ReportModel &model, const FileSummary &file) {
  json.beginObject();
  json.member("path", file.fdcPath);
  json.member("source", file.sourceName);
  json.member("directory", file.sourceDir);
  json.member("capsule", file.capsule);
  json.member("ft", file.ft);
  json.member("dc", file.dc);
  json.member("page", file.page);
  json.member("countMode", file.countMode);
  json.member("covered", file.covered.reached);
  json.member("total", file.covered.total);
  writeTypes(json, model, file.types.data());
  writeClasses(json, file.classes);
  json.key("elements");
  json.beginArray();
  for (size_t i = 0; i < file.elements.size(); ++i) writeElement(json, model, file, i);
  json.endArray();
  json.endObject();
}

}  // namespace

// A negative time gives an empty string, which the HTML inputs table shows as a blank cell. The
// time is formatted in UTC, so 0 gives "1970-01-01T00:00:00Z".
std::string IsoTime(int64_t seconds) {
  if (seconds < 0) return "";
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// Opening the output here makes a path that cannot be written fail in begin rather than in finish.
bool JsonWriter::begin(const ReportModel &) {
  if (out_.open(path_)) return true;
  error_ = out_.error();
  return false;
}

// The whole document is written here with its top-level keys in a fixed order. Its stream lives
// only inside this function, and end() hands the last bytes to out_ before the commit.
bool JsonWriter::finish(const ReportModel &model) {
  JsonStream json(out_);
  json.beginObject();
  json.member("version", kJsonVersion);
  json.key("generator");
  json.beginObject(true);
  json.member("name", "tinctor-report");
  json.member("version", TINCTOR_VERSION);
  json.endObject();
  json.key("inputs");
  json.beginArray();
  for (const InputFile &f : model.inputs) {
    json.beginObject(true);
    json.member("role", f.role);
    json.member("path", f.path);
    json.key("size");
    // A negative size or time is written as null rather than as a number.
    if (f.size >= 0)
      json.integer(f.size);
    else
      json.null();
    json.key("modified");
    if (f.mtime >= 0)
      json.string(IsoTime(f.mtime));
    else
      json.null();
    json.member("status", f.status);
    // The reason is left out when empty, rather than written as null.
    if (!f.reason.empty()) json.member("reason", f.reason);
    json.endObject();
  }
  json.endArray();
  json.key("types");
  json.beginArray(true);
  for (const std::string &t : model.types) json.string(t);
  json.endArray();
  json.key("totals");
  json.beginObject();
  json.member("covered", model.covered.reached);
  json.member("total", model.covered.total);
  json.key("rate");
  // The totals' rate comes from percent(), while the per-type rates inside writeCounts come from
  // rate().
  if (model.covered.hasPoints())
    json.decimal(model.covered.percent());
  else
    json.null();
  writeTypes(json, model, model.typeTotals.data());
  writeClasses(json, model.classes);
  json.endObject();
  json.key("tests");
  json.beginArray();
  for (const TestInfo &t : model.tests) {
    json.beginObject(true);
    json.member("name", t.name);
    json.member("trace", t.trace);
    json.endObject();
  }
  json.endArray();
  json.key("files");
  json.beginArray();
  for (const FileSummary &f : model.files) writeFile(json, model, f);
  json.endArray();
  json.key("nextToTest");
  json.beginArray();
  for (const NextToTest &n : model.nextToTest) {
    const FileSummary &f = model.files[n.file];
    const ElementSummary &e = f.elements[n.element];
    json.beginObject(true);
    json.member("file", f.fdcPath);
    json.member("element", e.name);
    json.member("line", e.line);
    json.key("score");
    json.decimal(n.score);
    json.endObject();
  }
  json.endArray();
  json.key("warnings");
  json.beginArray();
  for (const Warning &w : model.warnings) {
    json.beginObject(true);
    json.member("kind", w.kind);
    json.member("message", w.message);
    json.endObject();
  }
  json.endArray();
  json.endObject();
  json.end();
  if (out_.commit()) return true;
  error_ = out_.error();
  return false;
}
