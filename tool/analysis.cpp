// The analysis proper: loading files into the coverage library, the walk over every model
// element, its classification and the colour, console, sync and trace-format outputs.
#include "analysis.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "catalogue.h"
#include "colours.h"
#include "lists.h"
#include "message.h"
#include "textio.h"
#include "vezodi.h"

namespace {

constexpr const char *kCover = "Cover message the Tinctor tool";
constexpr const char *kClassCodes[] = {"TP", "TA", "TB", "TE"};

// Kinds whose coverage depends on the code their jump leads to.
constexpr uint8_t kTransition = 29;
constexpr uint8_t kChoicePoint = 31;

// A number in trace notation: hexadecimal digits, least significant first, "0" for zero.
std::string traceNotation(uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  do {
    out += digits[value & 0xF];
    value >>= 4;
  } while (value);
  return out;
}

// The translation of one of the analysis messages. The catalogue is fixed for the whole run,
// and the walk says the same few messages for every link, so each is translated once; the key
// is the pair of literals a call site passes.
const QString &coverText(const char *source, const char *comment) {
  static std::map<std::pair<const char *, const char *>, QString> translated;
  auto found = translated.find({source, comment});
  if (found == translated.end())
    found = translated.emplace(std::make_pair(source, comment), Tr(kCover, source, comment)).first;
  return found->second;
}

// Prints one analysis message on the console and in the sync file.
void say(RunState &run, const char *source, const char *comment, const QStringList &args) {
  QStringList all = args;
  all.prepend(kToolName);
  PrintAndSync(run, Local8(FillArgs(coverText(source, comment), all)));
}

// Tells the user about a file that could not be read at all; the run goes on.
void reportLoad(int result, const char *path) {
  const char *source = nullptr;
  switch (result) {
    case LOAD_CANNOT_OPEN:
      source = "%1: Cannot open %2\n";
      break;
    case LOAD_UNKNOWN_FORMAT:
      source = "%1: %2 is neither an FDC file nor a trace file\n";
      break;
    case LOAD_OLD_FDC:
      source = "%1: %2 was written by an instrumentor older than version 2.0a\n";
      break;
    default:
      return;
  }
  PrintText(FillArgs(Tr("Error message the Tinctor tool", source,
                        "%1 is the name of the tool, %2 the name of a file"),
                     {kToolName, QString::fromLocal8Bit(path)}));
}

// One line of the colour file: capsule, element, two colour triples, covered and total.
void writeDataLine(RunState &run, const std::string &capsule, const std::string &element,
                   int first, int second, uint32_t covered, uint32_t total) {
  std::fprintf(run.colourFile, "%s,%s,%s,%s,%s,%s,%s,%s,%u,%u\n", capsule.c_str(),
               element.c_str(), ColourEntry(3 * first), ColourEntry(3 * first + 1),
               ColourEntry(3 * first + 2), ColourEntry(3 * second), ColourEntry(3 * second + 1),
               ColourEntry(3 * second + 2), covered, total);
}

// Records every simple point of the link as reached in a trace-format file: the header once
// per file, the FT/DC block once per top-level link.
void writePoints(FILE *file, bool &headerPending, const char *header, bool &blockPending,
                 uint32_t ft, uint32_t dc, Link *link) {
  if (!file) return;
  if (headerPending) {
    std::fputs(header, file);
    headerPending = false;
  }
  if (blockPending) {
    std::fprintf(file, "FT %s\nDC %s\n", traceNotation(ft).c_str(), traceNotation(dc).c_str());
    blockPending = false;
  }
  uint8_t hitClass = 0;
  uint32_t point = 0;
  for (uint32_t n = 0; GetSimplePoint(link, n, &hitClass, &point); ++n)
    if (hitClass < 4) std::fprintf(file, "%s %s\n", kClassCodes[hitClass], traceNotation(point).c_str());
}

// The state of one top-level link's analysis.
struct FileLink {
  uint32_t ft = 0, dc = 0;           // the file's keys
  std::string capsule;               // the link's name cut before its first '.'
  bool firstReviewedPending = true;  // the FT/DC block is still to be written to reviewed.tio
  bool firstModifiedPending = true;  // the same for modified.tio
};

// Follows the jump that starts the listing line after a transition or choice point: the link
// counts as covered only when the code it jumps to is. Returns whether that code is not fully
// covered.
bool jumpTargetNotFullyCovered(RunState &run, View *view, Link *link, uint32_t covered,
                               uint32_t total) {
  Text *first = GetFirstText(run.context, view, link);
  Text *text = first ? GetTextOfLine(first, GetLinkLine(link) + 1) : nullptr;
  if (!text) return false;
  QString content = GetTextContent(text);
  if (!(GetTextState(text) & 0x80)) return false;
  Link *target = GetJumpTarget(text);
  if (!target) return false;
  bool notFully = false;
  uint32_t r = covered, t = total;
  for (CoverageType *type = GetFirstCoverageType(run.context, view, target); type;
       type = GetNextCoverageType(run.context, type, view, target)) {
    GetCounts(type, target, &r, &t);
    if (r < t) notFully = true;
  }
  say(run, "%1: %2 : (%3/%4)\n",
      "%1 is the name of the tool, %2 the text shown into viewer (link text), %3/%4 the rate",
      {content, QString::number(r), QString::number(t)});
  return notFully;
}

void analyseLink(RunState &run, View *view, FileLink &file, Link *link) {
  QString name = GetLinkName(link);
  say(run, "%1\tAnalysing Node %2\n",
      "%1 is the name of the tool, %2 the name of a part of code (function ...)", {name});
  uint8_t kind = GetLinkKind(link);
  uint32_t covered = 0, total = 0;
  bool notFully = false;
  for (CoverageType *type = GetFirstCoverageType(run.context, view, link); type;
       type = GetNextCoverageType(run.context, type, view, link)) {
    say(run, "%1:\t\tLevel %2 : %3\n",
        "%1 is the name of the tool, %2 the name of a part of code (transition ...) %3 the rate",
        {GetCoverageTypeName(type), QString::fromStdString(GetRateText(type, link))});
    uint32_t r = 0, t = 0;
    GetCounts(type, link, &r, &t);
    if (t != 0) {
      covered = r;
      total = t;
    }
  }
  if (covered == 1 && total == 1 && (kind == kTransition || kind == kChoicePoint))
    notFully = jumpTargetNotFullyCovered(run, view, link, covered, total);
  say(run, "%1: Total Coverage (%2/%3)\n", "%1 is the name of the tool, %2/%3 the rate",
      {QString::number(covered), QString::number(total)});

  std::string element = Local8(name);
  uint8_t listed = ListKindOf(file.capsule.c_str(), element.c_str());
  if (listed == LIST_MODIFIED) {
    say(run, "%1: '%2' is modified\n", "%1 is the name of the tool, %2 the name of modified code",
        {name});
    std::fprintf(run.colourFile, "! modified %s %s, coverage (%u/%u)\n", file.capsule.c_str(),
                 element.c_str(), covered, total);
    writeDataLine(run, file.capsule, element, 3, 2, 0, total);
    covered = 0;
    writePoints(run.modifiedFile, run.modifiedHeaderPending, "NT \"modified\"\nDT \"modified\"\n",
                file.firstModifiedPending, file.ft, file.dc, link);
  } else if (covered == total && total != 0 && !notFully) {
    say(run, "%1: '%2' covered\n",
        "%1 is the name of the tool, %2 the name of a part of code covered (function ...)",
        {name});
    writeDataLine(run, file.capsule, element, 1, 0, covered, total);
  } else if (listed == LIST_REVIEWED) {
    say(run, "%1: '%2' is reviewed\n", "%1 is the name of the tool, %2 the name of reviewed code",
        {name});
    std::fprintf(run.colourFile, "! reviewed %s %s, coverage (%u/%u)\n", file.capsule.c_str(),
                 element.c_str(), covered, total);
    covered = total;
    writeDataLine(run, file.capsule, element, 7, 6, total, total);
    writePoints(run.reviewedFile, run.reviewedHeaderPending, "NT \"reviewed\"\nDT \"Reviewed\"\n",
                file.firstReviewedPending, file.ft, file.dc, link);
  } else if (covered != 0) {
    say(run, "%1: '%2' partially covered\n",
        "%1 is the name of the tool, %2 the name part of code not covered", {name});
    writeDataLine(run, file.capsule, element, 5, 4, covered, total);
  } else {
    say(run, "%1: '%2' not covered\n",
        "%1 is the name of the tool, %2 the name part of code not covered", {name});
    writeDataLine(run, file.capsule, element, 3, 2, 0, total);
  }
  run.coveredSum += covered;
  run.totalSum += total;
}

}  // namespace

void StartAnalysis(RunState &run) {
  SetMessageCallback(DriverMessageCallback);
  run.context = CreateContext();
}

void AddFdcFile(RunState &run, const char *path) { reportLoad(LoadFile(run.context, path), path); }

void RunAnalysis(RunState &run, const char *tracePath) {
  reportLoad(LoadFile(run.context, tracePath), tracePath);
  ComputeCoverage(run.context);
  View *view = MakeView(run.context);
  Link *root = GetRootLink(run.context);
  for (Link *top = GetFirstChild(root); top; top = GetNextLink(top)) {
    FileLink file;
    QString name = GetFileLinkName(top, &file.ft, &file.dc);
    say(run, "%1: Analysing File %2 (FT %3, DC %4)\n",
        "%1 is the name of the tool, %2 the name of a file",
        {name, QStringLiteral("%1").arg(QString::fromStdString(traceNotation(file.ft)), 8),
         QStringLiteral("%1").arg(QString::fromStdString(traceNotation(file.dc)), 8)});
    file.capsule = Local8(name);
    size_t dot = file.capsule.find('.');
    if (dot != std::string::npos) file.capsule.erase(dot);
    for (Link *link = GetFirstChild(top); link; link = GetNextLink(link))
      analyseLink(run, view, file, link);
  }
  say(run, "%1: Total covered %2/%3\n", "%1 is the name of the tool, %2 %3 the rate",
      {QString::number(run.coveredSum), QString::number(run.totalSum)});
  double percent = run.totalSum == 0 ? 0.0 : 100.0 * run.coveredSum / run.totalSum;
  std::fprintf(run.colourFile, "! Total Coverage (%u/%u) %.1f%%\n", run.coveredSum, run.totalSum,
               percent);
  ReleaseView(run.context, view);
  FreeContext(run.context);
  run.context = nullptr;
}

void EndAnalysis(RunState &run) {
  if (run.context) FreeContext(run.context);
  run.context = nullptr;
}
