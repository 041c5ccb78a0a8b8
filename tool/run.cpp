// The run of the tinctor program, in order: translations, options, colour file, header
// messages, analysis start and sync file, FDC directory scan, trace file, totals and exit status.
#include "run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis.h"
#include "colours.h"
#include "lists.h"
#include "runstate.h"
#include "textio.h"
#include "vezodi.h"

namespace {

constexpr const char *kCoverContext = "Cover message the Tinctor tool";
constexpr const char *kErrorContext = "Error message the Tinctor tool";
constexpr const char *kToolAndFile = "%1 is the name of the tool, %2 the name of a file";
constexpr const char *kToolAndDir = "%1 is the name of the tool, %2 the name of a directorie";

QString local(const char *bytes) { return QString::fromLocal8Bit(bytes); }

void print(const char *context, const char *source, const char *comment, const QStringList &args) {
  PrintText(FillArgs(Tr(context, source, comment), args));
}

void printUsage() {
  print("Tinctor",
        "Usage: %1 <FDC dir> <tracesFile> <Color file out> [DefaultColorsFile] [-r "
        "reviewedfile] [-m modifiedFile]",
        "%1 is the name of the tool", {kToolName});
}

void printUnableToCreate(const char *path) {
  print(kErrorContext, "%1: Unable to Create %2!\n", kToolAndFile, {kToolName, local(path)});
}

// Tells that an output could not be created or written whole (the colour file, which cannot be
// created, has its own message).
void printUnableToWrite(const char *path) {
  print(kErrorContext, "%1: Unable to Write %2!\n", kToolAndFile, {kToolName, local(path)});
}

// Creates (afresh) one of the trace-format files; a file that cannot be created is reported
// and left out.
void createTraceFile(FILE *&stream, const char *name) {
  if (stream) std::fclose(stream);
  stream = std::fopen(name, "w");
  if (!stream) printUnableToCreate(name);
}

// Whether the colour file's path names one of the run's inputs, which creating it would
// destroy: the trace file itself (arguments swapped), or any file whose first line makes it an
// FDC or a trace file. An existing colour file, an empty file or any other file is no input;
// only regular files are read for their first line (reading a FIFO or a terminal would wait).
bool namesAnInputFile(const char *colourPath, const char *tracePath) {
  if (std::strcmp(colourPath, tracePath) == 0) return true;
  struct stat colour, trace;
  if (stat(colourPath, &colour) != 0) return false;
  if (stat(tracePath, &trace) == 0 && colour.st_dev == trace.st_dev &&
      colour.st_ino == trace.st_ino)
    return true;
  if (!S_ISREG(colour.st_mode)) return false;
  switch (ProbeFileKind(colourPath)) {
    case LOAD_FDC:
    case LOAD_OLD_FDC:
    case LOAD_TRACE:
      return true;
    default:
      return false;
  }
}

void closeStream(FILE *&stream) {
  if (stream) std::fclose(stream);
  stream = nullptr;
}

// Closes an output file and says so when anything written to it was lost (a full device, an
// I/O error): the run never ends as a success that hides lost output. Returns whether all of
// it reached the file.
bool closeOutput(FILE *&stream, const char *path) {
  if (!stream) return true;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  ok = std::fclose(stream) == 0 && ok;
  stream = nullptr;
  if (!ok) printUnableToWrite(path);
  return ok;
}

// Closes the sync file and gives it its final name, qxcovstat.cov beside it. The file reaches
// the disk before it replaces an earlier qxcovstat.cov. When the move fails the file keeps its
// sync name and the user is told: the run's messages are never deleted. A sync file that could
// not be written whole keeps its sync name too, so that it never replaces a complete one.
void finishSyncFile(RunState &run) {
  if (!run.syncFile) return;
  if (std::fflush(run.syncFile) == 0) fsync(fileno(run.syncFile));
  if (!closeOutput(run.syncFile, run.syncPath.c_str())) return;
  std::string finalPath = run.syncPath;
  finalPath.replace(finalPath.size() - std::strlen("sync.cov"), std::strlen("sync.cov"),
                    "stat.cov");
  if (std::rename(run.syncPath.c_str(), finalPath.c_str()) != 0)
    printUnableToWrite(finalPath.c_str());
}

// Creates the sync file in the FDC directory. A directory that exists but cannot take the file
// is reported (the run's messages will not reach qxcovstat.cov); a missing directory is the
// "No FDC file found" case and says nothing more.
void openSyncFile(RunState &run, const char *fdcDir) {
  run.syncPath = std::string(fdcDir) + "/qxcovsync.cov";
  run.syncFile = std::fopen(run.syncPath.c_str(), "w");
  struct stat st;
  if (!run.syncFile && stat(fdcDir, &st) == 0 && S_ISDIR(st.st_mode))
    printUnableToWrite(run.syncPath.c_str());
}

}  // namespace

void PrintAndSync(RunState &run, const std::string &bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  if (run.syncFile) std::fwrite(bytes.data(), 1, bytes.size(), run.syncFile);
}

int RunTinctor(int argc, char **argv) {
  RunState run;

  // Translations: "tinctor_<locale>" from $QUORIXDIR/lib/locale/.
  const char *home = std::getenv("QUORIXDIR");
  QString translationDir =
      home ? local(home) + QStringLiteral("/./././lib/locale/") : QStringLiteral("/lib/locale/");
  QCoreApplication app(argc, argv);
  QTranslator translator;
  if (translator.load(QStringLiteral("tinctor_") + QLocale::system().name(), translationDir)) {
    QCoreApplication::installTranslator(&translator);
  } else {
    // Formatted as the program always has, and not shown: a missing catalogue is not an error.
    QString warning =
        FillArgs(Tr("Warning about the translator file load",
                    "%1: Cannot Open the translation file", "%1 is the name of the tool"),
                 {kToolName});
    (void)warning;
  }

  // An empty FDC directory (an unset shell variable) would scan and write at the root.
  if (argc > 1 && argv[1][0] == '\0') {
    printUsage();
    return 4;
  }

  // Options after the three positional arguments, in any order.
  for (int i = 4; i < argc; ++i) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "-r") == 0 || std::strcmp(arg, "-m") == 0) {
      bool reviewed = arg[1] == 'r';
      if (i + 1 >= argc) {  // the option's file is missing
        printUsage();
        closeStream(run.reviewedFile);
        closeStream(run.modifiedFile);
        return 4;
      }
      ++i;
      ReadListFile(argv[i], reviewed ? LIST_REVIEWED : LIST_MODIFIED);
      if (ListsInUse()) {
        std::printf(reviewed ? "writting reviewed.tio\n" : "writting modified.tio\n");
        if (reviewed)
          createTraceFile(run.reviewedFile, "reviewed.tio");
        else
          createTraceFile(run.modifiedFile, "modified.tio");
      }
    } else if (arg[0] == '-') {
      printUsage();
      closeStream(run.reviewedFile);
      closeStream(run.modifiedFile);
      return 4;
    } else {
      if (!ReadColourFile(arg)) {
        printUsage();
        closeStream(run.reviewedFile);
        closeStream(run.modifiedFile);
        return 4;
      }
      print("Tinctor", "Color read from file %1", "%1 is the name of the color file", {local(arg)});
    }
  }
  if (argc < 4) {
    printUsage();
    return 4;
  }

  const char *fdcDir = argv[1];
  const char *tracePath = argv[2];
  const char *colourPath = argv[3];
  if (namesAnInputFile(colourPath, tracePath))
    print(kErrorContext, "%1: %2 is an input file, not overwritten!\n", kToolAndFile,
          {kToolName, local(colourPath)});
  else if (!(run.colourFile = std::fopen(colourPath, "w")))
    printUnableToCreate(colourPath);
  if (run.colourFile) {
    QString headers =
        FillArgs(Tr(kCoverContext, "%1: FDC Input Files Directory: %2\n", kToolAndDir),
                 {kToolName, local(fdcDir)}) +
        FillArgs(Tr(kCoverContext, "%1: Trace File: %2\n", kToolAndFile),
                 {kToolName, local(tracePath)}) +
        FillArgs(Tr(kCoverContext, "%1: State and Transition Output File:  %2\n", kToolAndFile),
                 {kToolName, local(colourPath)});
    PrintText(headers);

    StartAnalysis(run);
    openSyncFile(run, fdcDir);

    // A directory that cannot be read finds nothing.
    std::vector<std::string> names;
    FindFdcFiles(fdcDir, names);
    if (names.empty()) {
      print(kErrorContext, "%1: No FDC file found in %2 !\n", kToolAndDir,
            {kToolName, local(fdcDir)});
    } else {
      std::vector<std::string> paths;
      for (const std::string &name : names) paths.push_back(std::string(fdcDir) + "/" + name);
      // Each file is announced when its turn comes, before anything the library says of it.
      AddFdcFiles(run, paths, [](const std::string &path) {
        size_t slash = path.rfind('/');
        std::string shown = slash == std::string::npos ? path : path.substr(slash + 1);
        print(kCoverContext, "%1: Loading File %2\n", kToolAndFile,
              {kToolName, local(shown.c_str())});
      });
      print(kCoverContext, "%1: Loading Trace File %2\n", kToolAndFile,
            {kToolName, local(tracePath)});
      RunAnalysis(run, tracePath);
    }
    EndAnalysis(run);
    closeOutput(run.colourFile, colourPath);
  }
  closeOutput(run.reviewedFile, "reviewed.tio");
  closeOutput(run.modifiedFile, "modified.tio");

  PrintAndSync(run,
               Local8(FillArgs(Tr("Usage message the Tinctor tool", "%1: %2 FDC Files Found\n",
                                  "%1 is the name of the tool, %2 the amount of files computed"),
                               {kToolName, QString::number(run.fdcCount)})));
  finishSyncFile(run);
  std::fflush(stdout);
  return run.fdcCount;
}
