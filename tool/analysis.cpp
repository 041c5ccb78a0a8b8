// The analysis proper: loading files into the coverage library, the walk over every model
// element, its classification and the colour, console, sync and trace-format outputs.
#include "analysis.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue.h"
#include "classify.h"
#include "colours.h"
#include "jobs.h"
#include "lists.h"
#include "message.h"
#include "textio.h"
#include "vezodi.h"
#include "workers.h"

namespace {

constexpr const char *kCover = "Cover message the Tinctor tool";
constexpr const char *kClassCodes[] = {"TP", "TA", "TB", "TE"};

// One analysis message, translated and cut once into local 8-bit pieces: literal bytes, and
// the placeholders between them with the argument each one takes. The walk says the same few
// messages for every link, so filling one is a matter of appending bytes. Placeholders are
// numbered as FillArgs numbers them: the distinct numbers in ascending order take the arguments
// in turn, and a placeholder without an argument stays as it stands.
struct CoverMessage {
  struct Piece {
    std::string literal;  // bytes before the placeholder, or the message's tail
    int argument;         // index of the argument that follows the literal; -1 after the tail
    std::string written;  // the placeholder as written, for a call with fewer arguments
  };
  std::vector<Piece> pieces;
};

CoverMessage compileMessage(const QString &text) {
  // The distinct placeholder numbers (1 to 99) of the text, in ascending order.
  std::vector<int> numbers;
  const qsizetype n = text.size();
  auto placeholderAt = [&](qsizetype i, int *value) -> qsizetype {  // its width, or 0
    if (text[i] != QLatin1Char('%') || i + 1 >= n || !text[i + 1].isDigit()) return 0;
    *value = text[i + 1].digitValue();
    if (i + 2 < n && text[i + 2].isDigit()) {
      *value = *value * 10 + text[i + 2].digitValue();
      return 3;
    }
    return 2;
  };
  for (qsizetype i = 0; i < n; ++i) {
    int value = 0;
    if (placeholderAt(i, &value) && value > 0) numbers.push_back(value);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

  CoverMessage message;
  qsizetype copied = 0;
  for (qsizetype i = 0; i < n; ++i) {
    int value = 0;
    qsizetype width = placeholderAt(i, &value);
    if (width == 0 || value == 0) continue;
    int index =
        static_cast<int>(std::find(numbers.begin(), numbers.end(), value) - numbers.begin());
    message.pieces.push_back(
        {Local8(text.mid(copied, i - copied)), index, Local8(text.mid(i, width))});
    i += width - 1;
    copied = i + 1;
  }
  message.pieces.push_back({Local8(text.mid(copied)), -1, {}});
  return message;
}

// The compiled translation of one of the analysis messages. The catalogue is fixed for the
// whole run; the key is the pair of literals a call site passes. Each thread of the walk keeps
// its own few.
const CoverMessage &coverMessage(const char *source, const char *comment) {
  thread_local std::map<std::pair<const char *, const char *>, CoverMessage> compiled;
  auto found = compiled.find({source, comment});
  if (found == compiled.end())
    found =
        compiled
            .emplace(std::make_pair(source, comment), compileMessage(Tr(kCover, source, comment)))
            .first;
  return found->second;
}

// Where the walk's outputs go: on one thread, straight to the run's files as they are made; on
// several, into the strings of one group of files, which the calling thread writes in the order
// of the files (WalkOutput::Write).
struct WalkOutput {
  RunState *run;            // the run whose files, sums and header flags these are
  bool direct;              // write at once; otherwise keep below
  std::string console;      // bytes for standard output and the sync file
  std::string colour;       // bytes for the colour file
  std::string reviewed;     // FT/DC blocks and points for reviewed.tio, without its header
  std::string modified;     // the same for modified.tio
  uint32_t coveredSum = 0;  // covered points of the links walked
  uint32_t totalSum = 0;    // their points

  WalkOutput(RunState *owner, bool writeAtOnce) : run(owner), direct(writeAtOnce) {}

  void Say(const std::string &line) {
    if (direct)
      PrintAndSync(*run, line);
    else
      console += line;
  }

  // A line of the colour file, formatted as printf does.
  [[gnu::format(printf, 2, 3)]] void Colour(const char *format, ...) {
    va_list args;
    va_start(args, format);
    if (direct) {
      std::vfprintf(run->colourFile, format, args);
    } else {
      char buffer[512];
      va_list again;
      va_copy(again, args);
      int n = std::vsnprintf(buffer, sizeof buffer, format, args);
      if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
        colour.append(buffer, static_cast<size_t>(n));
      } else if (n >= 0) {
        std::string wide(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(wide.data(), wide.size(), format, again);
        colour.append(wide.data(), static_cast<size_t>(n));
      }
      va_end(again);
    }
    va_end(args);
  }

  // Writes what was kept, then adds the sums to the run's; the header of a trace-format file
  // goes before the first bytes it receives.
  void Write() {
    if (!console.empty()) PrintAndSync(*run, console);
    if (!colour.empty()) std::fwrite(colour.data(), 1, colour.size(), run->colourFile);
    writePoints(run->reviewedFile, run->reviewedHeaderPending, kReviewedHeader, reviewed);
    writePoints(run->modifiedFile, run->modifiedHeaderPending, kModifiedHeader, modified);
    Added();
  }

  // Forgets what was kept; the strings keep their room.
  void Clear() {
    console.clear();
    colour.clear();
    reviewed.clear();
    modified.clear();
    coveredSum = totalSum = 0;
  }

  // Adds the sums to the run's and forgets them.
  void Added() {
    run->coveredSum += coveredSum;
    run->totalSum += totalSum;
    coveredSum = totalSum = 0;
  }

  static constexpr const char *kReviewedHeader = "NT \"reviewed\"\nDT \"Reviewed\"\n";
  static constexpr const char *kModifiedHeader = "NT \"modified\"\nDT \"modified\"\n";

 private:
  static void writePoints(FILE *file, bool &headerPending, const char *header,
                          const std::string &bytes) {
    if (!file || bytes.empty()) return;
    if (headerPending) {
      std::fputs(header, file);
      headerPending = false;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
  }
};

// Says one analysis message on the console and in the sync file. The arguments are local 8-bit
// texts; the tool's name comes first.
void say(WalkOutput &out, const char *source, const char *comment,
         std::initializer_list<std::string_view> args) {
  static const std::string toolName = Local8(kToolName);
  thread_local std::string line;
  line.clear();
  for (const CoverMessage::Piece &piece : coverMessage(source, comment).pieces) {
    line += piece.literal;
    if (piece.argument < 0) continue;
    size_t index = static_cast<size_t>(piece.argument);
    if (index == 0)
      line += toolName;
    else if (index <= args.size())
      line += args.begin()[index - 1];
    else
      line += piece.written;
  }
  out.Say(line);
}

// A trace-notation number right-aligned in eight columns, as the file header shows it.
std::string padded8(uint32_t value) {
  std::string digits = TraceNotation(value);
  return digits.size() < 8 ? std::string(8 - digits.size(), ' ') + digits : digits;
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
    case LOAD_READ_FAILED:
      source = "%1: Cannot read %2\n";
      break;
    default:
      return;
  }
  PrintText(FillArgs(Tr("Error message the Tinctor tool", source,
                        "%1 is the name of the tool, %2 the name of a file"),
                     {kToolName, QString::fromLocal8Bit(path)}));
}

// One line of the colour file: capsule, element, the class's two colour triples, covered and
// total.
void writeDataLine(WalkOutput &out, const std::string &capsule, const std::string &element,
                   NodeClass nodeClass, uint32_t covered, uint32_t total) {
  ClassTriples triples = TriplesOf(nodeClass);
  int first = triples.first, second = triples.second;
  out.Colour("%s,%s,%s,%s,%s,%s,%s,%s,%u,%u\n", capsule.c_str(), element.c_str(),
             ColourEntry(3 * first), ColourEntry(3 * first + 1), ColourEntry(3 * first + 2),
             ColourEntry(3 * second), ColourEntry(3 * second + 1), ColourEntry(3 * second + 2),
             covered, total);
}

// Records every simple point of the link as reached in a trace-format file (none when the run
// has no such file): the header once per file, the FT/DC block once per top-level link.
void writePoints(WalkOutput &out, bool reviewed, bool &blockPending, uint32_t ft, uint32_t dc,
                 Link *link) {
  RunState &run = *out.run;
  FILE *file = reviewed ? run.reviewedFile : run.modifiedFile;
  if (!file) return;
  std::string bytes;
  if (blockPending) {
    bytes += "FT " + TraceNotation(ft) + "\nDC " + TraceNotation(dc) + "\n";
    blockPending = false;
  }
  uint8_t hitClass = 0;
  uint32_t point = 0;
  for (uint32_t n = 0; GetSimplePoint(link, n, &hitClass, &point); ++n)
    if (hitClass < 4) {
      bytes += kClassCodes[hitClass];
      bytes += ' ';
      bytes += TraceNotation(point);
      bytes += '\n';
    }
  if (!out.direct) {
    (reviewed ? out.reviewed : out.modified) += bytes;
    return;
  }
  bool &headerPending = reviewed ? run.reviewedHeaderPending : run.modifiedHeaderPending;
  if (headerPending) {
    std::fputs(reviewed ? WalkOutput::kReviewedHeader : WalkOutput::kModifiedHeader, file);
    headerPending = false;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), file);
}

// The state of one top-level link's analysis.
struct FileLink {
  uint32_t ft = 0, dc = 0;           // the file's keys
  std::string capsule;               // the link's name cut before its first '.'
  bool firstReviewedPending = true;  // the FT/DC block is still to be written to reviewed.tio
  bool firstModifiedPending = true;  // the same for modified.tio
  // The local 8-bit names of the file's coverage types met so far: every link of the file shows
  // the same few.
  std::unordered_map<const CoverageType *, std::string> typeNames;
};

// The local 8-bit name of a coverage type of the file.
const std::string &typeName(FileLink &file, CoverageType *type) {
  auto [it, added] = file.typeNames.try_emplace(type);
  if (added) it->second = Local8(GetCoverageTypeName(type));
  return it->second;
}

void analyseLink(WalkOutput &out, View *view, FileLink &file, Link *link) {
  RunState &run = *out.run;
  std::string element = Local8(GetLinkName(link));
  say(out, "%1\tAnalysing Node %2\n",
      "%1 is the name of the tool, %2 the name of a part of code (function ...)", {element});
  uint8_t kind = GetLinkKind(link);
  ElementCounts counts = CountElement(
      run.context, view, link, [&out, &file, link](CoverageType *type, uint32_t, uint32_t) {
        say(out, "%1:\t\tLevel %2 : %3\n",
            "%1 is the name of the tool, %2 the name of a part of code (transition "
            "...) %3 the rate",
            {typeName(file, type), GetRateText(type, link)});
      });
  bool notFully = false;
  if (JumpRuleApplies(kind, counts)) {
    JumpCheck jump = FollowJump(run.context, view, link, counts);
    if (jump.followed) {
      say(out, "%1: %2 : (%3/%4)\n",
          "%1 is the name of the tool, %2 the text shown into viewer (link text), %3/%4 the rate",
          {Local8(GetTextContent(jump.text)), std::to_string(jump.reached),
           std::to_string(jump.total)});
      notFully = jump.notFullyCovered;
    }
  }
  uint32_t covered = counts.covered, total = counts.total;
  say(out, "%1: Total Coverage (%2/%3)\n", "%1 is the name of the tool, %2/%3 the rate",
      {std::to_string(covered), std::to_string(total)});

  NodeClass nodeClass =
      Classify(ListKindOf(file.capsule.c_str(), element.c_str()), counts, notFully);
  switch (nodeClass) {
    case NodeClass::Modified:
      say(out, "%1: '%2' is modified\n", "%1 is the name of the tool, %2 the name of modified code",
          {element});
      out.Colour("! modified %s %s, coverage (%u/%u)\n", file.capsule.c_str(), element.c_str(),
                 covered, total);
      writeDataLine(out, file.capsule, element, nodeClass, 0, total);
      writePoints(out, false, file.firstModifiedPending, file.ft, file.dc, link);
      break;
    case NodeClass::Covered:
      say(out, "%1: '%2' covered\n",
          "%1 is the name of the tool, %2 the name of a part of code covered (function ...)",
          {element});
      writeDataLine(out, file.capsule, element, nodeClass, covered, total);
      break;
    case NodeClass::Reviewed:
      say(out, "%1: '%2' is reviewed\n", "%1 is the name of the tool, %2 the name of reviewed code",
          {element});
      out.Colour("! reviewed %s %s, coverage (%u/%u)\n", file.capsule.c_str(), element.c_str(),
                 covered, total);
      writeDataLine(out, file.capsule, element, nodeClass, total, total);
      writePoints(out, true, file.firstReviewedPending, file.ft, file.dc, link);
      break;
    case NodeClass::PartiallyCovered:
      say(out, "%1: '%2' partially covered\n",
          "%1 is the name of the tool, %2 the name part of code not covered", {element});
      writeDataLine(out, file.capsule, element, nodeClass, covered, total);
      break;
    case NodeClass::NotCovered:
      say(out, "%1: '%2' not covered\n",
          "%1 is the name of the tool, %2 the name part of code not covered", {element});
      writeDataLine(out, file.capsule, element, nodeClass, 0, total);
      break;
  }
  out.coveredSum += CoveredOf(nodeClass, counts);
  out.totalSum += total;
}

}  // namespace

void StartAnalysis(RunState &run) {
  PrepareDriverMessages();
  SetMessageCallback(DriverMessageCallback);
  run.context = CreateContext();
  SetJobs(run.context, JobsFromEnvironment());
}

namespace {

// What the library tells AddFdcFiles about each file.
struct FdcFilesLoad {
  RunState *run;
  const std::vector<std::string> *paths;
  const std::function<void(const std::string &)> *announce;
};

void announceFile(void *data, size_t index, const char *) {
  auto *load = static_cast<FdcFilesLoad *>(data);
  (*load->announce)((*load->paths)[index]);
}

void fileLoaded(void *data, size_t, const char *path, int result) {
  auto *load = static_cast<FdcFilesLoad *>(data);
  reportLoad(result, path);
  ++load->run->fdcCount;
}

}  // namespace

void AddFdcFiles(RunState &run, const std::vector<std::string> &paths,
                 const std::function<void(const std::string &)> &announce) {
  std::vector<const char *> list;
  for (const std::string &path : paths) list.push_back(path.c_str());
  FdcFilesLoad load{&run, &paths, &announce};
  LoadObserver observer{announceFile, fileLoaded, &load};
  LoadFiles(run.context, list.data(), list.size(), &observer);
}

namespace {

// Walks the top-level links from first up to (not including) end: each file's header line, then
// every link under it.
void walkFiles(WalkOutput &out, View *view, Link *first, Link *end) {
  for (Link *top = first; top != end; top = GetNextLink(top)) {
    FileLink file;
    std::string name = Local8(GetFileLinkName(top, &file.ft, &file.dc));
    say(out, "%1: Analysing File %2 (FT %3, DC %4)\n",
        "%1 is the name of the tool, %2 the name of a file",
        {name, padded8(file.ft), padded8(file.dc)});
    file.capsule = name;
    size_t dot = file.capsule.find('.');
    if (dot != std::string::npos) file.capsule.erase(dot);
    for (Link *link = GetFirstChild(top); link; link = GetNextLink(link))
      analyseLink(out, view, file, link);
  }
}

// Groups of files a walk on several threads takes one at a time: a group's output is written
// while later groups are walked. Up to this many groups per thread are walked ahead of writing.
constexpr size_t kGroupsAheadPerJob = 4;
// Top-level links in a group, at most: enough work to be worth a hand-over, little to keep.
constexpr size_t kLinksPerGroup = 16;

// One group: top-level links from first up to end; they belong to Driks of the group alone.
struct FileGroup {
  Link *first;
  Link *end;
};

// The top-level links cut into groups, never between two links of one Drik (a Drik's links keep
// a cursor over its points).
std::vector<FileGroup> fileGroups(Link *root) {
  std::vector<FileGroup> groups;
  size_t links = 0;
  Link *previous = nullptr;
  for (Link *top = GetFirstChild(root); top; top = GetNextLink(top)) {
    bool otherDrik = previous && top->drik != previous->drik;
    if (groups.empty() || (links >= kLinksPerGroup && otherDrik)) {
      if (!groups.empty()) groups.back().end = top;
      groups.push_back({top, nullptr});
      links = 0;
    }
    ++links;
    previous = top;
  }
  return groups;
}

// Walks the files for the view on the context's threads when it allows, and writes what each
// group says in the order of the files, so that every output is the one thread's. A group whose
// walk said anything through the library (which a walk does not, short of an internal error) is
// walked again on the calling thread when its turn comes, so that what is said comes where one
// thread says it.
void walkAllFiles(RunState &run, View *view, bool quiet) {
  Link *root = GetRootLink(run.context);
  unsigned jobs = quiet ? run.context->jobs : 1;
  if (jobs <= 1) {
    WalkOutput out{&run, true};
    walkFiles(out, view, GetFirstChild(root), nullptr);
    out.Added();
    return;
  }
  std::vector<FileGroup> groups = fileGroups(root);
  std::vector<HeldWork> held(groups.size());
  // Groups in hand at once lie within ahead + 1 of the next one to write: each takes the slot of
  // its number modulo that, whose strings keep their room from one group to the next.
  const size_t ahead = kGroupsAheadPerJob * jobs;
  std::vector<WalkOutput> buffers(ahead + 1, WalkOutput{&run, false});
  RunInOrder(
      jobs, groups.size(), ahead,
      [&](size_t g) {
        RunHeld(held[g], KeepInHeldWork, &held[g], [&] {
          walkFiles(buffers[g % buffers.size()], view, groups[g].first, groups[g].end);
        });
      },
      [&](size_t g) {
        WalkOutput &out = buffers[g % buffers.size()];
        if (!held[g].messages.empty() || held[g].Ended()) {
          WalkOutput again{&run, true};
          walkFiles(again, view, groups[g].first, groups[g].end);
          again.Added();
        } else {
          out.Write();
        }
        out.Clear();
      });
}

}  // namespace

void RunAnalysis(RunState &run, const char *tracePath) {
  reportLoad(LoadFile(run.context, tracePath), tracePath);
  ComputeCoverage(run.context);
  View *view = MakeView(run.context);
  // Every file is brought up to date for the view at once, on the library's threads; what that
  // says comes when the walk reaches the file.
  bool quiet = PrepareView(run.context, view);
  walkAllFiles(run, view, quiet);
  WalkOutput out{&run, true};
  say(out, "%1: Total covered %2/%3\n", "%1 is the name of the tool, %2 %3 the rate",
      {std::to_string(run.coveredSum), std::to_string(run.totalSum)});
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
