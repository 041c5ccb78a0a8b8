// Options through QCommandLineParser. The list options keep their command-line order across
// -r and -m, since the newest entry of an element decides its kind as in tinctor.
#include "options.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <map>

#include "console.h"
#include "lists.h"

namespace {

// The text QCommandLineParser prints above the option list for --help. It is converted with
// fromLatin1, so it must stay within Latin-1.
const char kDescription[] =
    "Writes the coverage report of an instrumented model: a browsable HTML viewer of the model\n"
    "and its listings, JSON and Cobertura XML for CI, or a short text summary on standard\n"
    "output when no output is asked for.\n"
    "\n"
    "FDC_DIR is scanned for *.fdc files as tinctor scans it. Every TRACE_FILE is read, each of\n"
    "its test headers (NT) as a test of its own. List and colours files are read only; nothing\n"
    "is written into the FDC directory. Diagnostics go to standard error.\n"
    "\n"
    "Files are read and the report is collected on every core the process may run on, or on\n"
    "TINCTOR_JOBS threads when that is set to a number from 1 on; the outputs are the same.\n"
    "\n"
    "Exit status: 0 success; 1 a rate below a --fail-under threshold; 2 usage error; 3 input\n"
    "or output error (no FDC file loaded, a trace or list that cannot be read, an output that\n"
    "cannot be written).";

// Copies the UTF-8 bytes with their explicit length, so the string is not cut at an embedded zero
// byte.
std::string utf8(const QString &s) {
  QByteArray bytes = s.toUtf8();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

// Says the error and the --help hint on standard error. It returns kExitUsage so that callers can
// return its result directly.
int usageError(const std::string &text) {
  SayError(text);
  std::fprintf(stderr, "Try '%s --help' for the options.\n", kReportName);
  return kExitUsage;
}

// "PCT" or "TYPE=PCT", the percentage from 0 to 100.
bool parseThreshold(const QString &value, Threshold &threshold) {
  qsizetype eq = value.lastIndexOf(QLatin1Char('='));
  QString number = eq < 0 ? value : value.mid(eq + 1);
  threshold.type = eq < 0 ? std::string() : utf8(value.left(eq));
  if (eq >= 0 && threshold.type.empty()) return false;
  bool ok = false;
  threshold.percent = number.trimmed().toDouble(&ok);
  return ok && threshold.percent >= 0.0 && threshold.percent <= 100.0;
}

}  // namespace

int ParseOptions(const std::vector<std::string> &arguments, Options &options) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromLatin1(kDescription));
  QCommandLineOption help({"h", "help"}, "Shows this help and exits.");
  QCommandLineOption version({"V", "version"}, "Shows the version and exits.");
  QCommandLineOption reviewed({"r", "reviewed"}, "A list of reviewed elements (repeatable).",
                              "FILE");
  QCommandLineOption modified({"m", "modified"}, "A list of modified elements (repeatable).",
                              "FILE");
  QCommandLineOption colours("colours", "A default colours file for the class colours.", "FILE");
  QCommandLineOption html(
      "html", "Writes the HTML report into DIR (index.html and a page per file).", "DIR");
  QCommandLineOption json("json", "Writes the JSON report to FILE (- for standard output).",
                          "FILE");
  QCommandLineOption cobertura("cobertura", "Writes Cobertura XML to FILE.", "FILE");
  QCommandLineOption failUnder(
      "fail-under",
      "Exits with 1 when the total rate (PCT) or a coverage type's rate (TYPE=PCT) is below the "
      "percentage (repeatable).",
      "[TYPE=]PCT");
  QCommandLineOption quiet({"q", "quiet"}, "Says nothing but errors.");
  parser.addOptions(
      {help, version, reviewed, modified, colours, html, json, cobertura, failUnder, quiet});
  parser.addPositionalArgument("FDC_DIR", "The directory of the FDC files.");
  parser.addPositionalArgument("TRACE_FILE", "Coverage trace files (one or more).",
                               "TRACE_FILE...");

  QStringList args;
  // Arguments arrive in the local 8-bit encoding; every string taken from the parser goes back out
  // as UTF-8 through utf8().
  for (const std::string &a : arguments) args << QString::fromLocal8Bit(a.c_str());
  // parse() rather than process(): the parser does not exit on its own. --help, --version and
  // errors are answered here with this program's exit statuses.
  if (!parser.parse(args)) return usageError(utf8(parser.errorText()));
  if (parser.isSet(help)) {
    std::string text = utf8(parser.helpText());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitSuccess;
  }
  if (parser.isSet(version)) {
    std::printf("%s %s\n", kReportName, TINCTOR_VERSION);
    return kExitSuccess;
  }
  QStringList positional = parser.positionalArguments();
  // The first positional argument is the FDC directory and every later one is a trace, so fewer
  // than two cannot make a run.
  if (positional.size() < 2)
    return usageError("an FDC directory and at least one trace file are needed");
  options.inputs.fdcDir = utf8(positional[0]);
  if (options.inputs.fdcDir.empty()) return usageError("the FDC directory is empty");
  for (qsizetype i = 1; i < positional.size(); ++i) {
    if (positional[i].isEmpty()) return usageError("a trace file name is empty");
    options.inputs.traces.push_back(utf8(positional[i]));
  }

  // The lists in command-line order: optionNames() repeats each name where it was found.
  std::map<QString, int> taken;
  // The values of each option come in command-line order. The loop interleaves them by walking
  // optionNames(), and a counter per kind is keyed by "r" or "m" so the short and long forms share
  // it. For example "-r a -m b --reviewed c" gives a reviewed, b modified, c reviewed.
  QStringList reviewedFiles = parser.values(reviewed), modifiedFiles = parser.values(modified);
  for (const QString &name : parser.optionNames()) {
    bool isReviewed = name == "r" || name == "reviewed";
    if (!isReviewed && name != "m" && name != "modified") continue;
    QStringList &files = isReviewed ? reviewedFiles : modifiedFiles;
    int &k = taken[isReviewed ? "r" : "m"];
    if (k < files.size())
      options.inputs.lists.push_back(
          {utf8(files[k++]), isReviewed ? LIST_REVIEWED : LIST_MODIFIED});
  }
  // value() is empty for an option not given, which the fields read as "none".
  options.inputs.colours = utf8(parser.value(colours));
  options.html = utf8(parser.value(html));
  options.json = utf8(parser.value(json));
  options.cobertura = utf8(parser.value(cobertura));
  // An option that is set but empty means an explicit empty argument such as --html=, which is
  // refused rather than read as "none".
  if (parser.isSet(html) && options.html.empty()) return usageError("--html needs a directory");
  if (parser.isSet(json) && options.json.empty()) return usageError("--json needs a file");
  if (parser.isSet(cobertura) && options.cobertura.empty())
    return usageError("--cobertura needs a file");
  // Thresholds are kept in command-line order; the first malformed value ends parsing with a usage
  // error.
  for (const QString &value : parser.values(failUnder)) {
    Threshold threshold;
    if (!parseThreshold(value, threshold))
      return usageError("--fail-under takes PCT or TYPE=PCT with PCT from 0 to 100, not " +
                        utf8(value));
    options.thresholds.push_back(threshold);
  }
  options.quiet = parser.isSet(quiet);
  // -1 is no exit status; it tells the caller the options are filled and the run goes on.
  return -1;
}
