// Text helpers of the driver: translation and placeholder filling, local 8-bit console output,
// fgets-style line pieces, and whole-file replacement that never leaves a partial file behind.
#include "textio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

const char *const kToolName = "Tinctor";

QString Tr(const char *context, const char *source, const char *comment) {
  return QCoreApplication::translate(context, source, comment);
}

QString FillArgs(const QString &text, const QStringList &args) {
  // Collect the distinct placeholder numbers (1 to 99) in the text.
  std::vector<int> numbers;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i + 1 < n; ++i) {
    if (text[i] != QLatin1Char('%') || !text[i + 1].isDigit()) continue;
    int value = text[i + 1].digitValue();
    if (i + 2 < n && text[i + 2].isDigit()) value = value * 10 + text[i + 2].digitValue();
    if (value > 0) numbers.push_back(value);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());

  QString result;
  result.reserve(n);
  qsizetype copied = 0;  // text before this index is in result
  for (qsizetype i = 0; i < n; ++i) {
    if (text[i] == QLatin1Char('%') && i + 1 < n && text[i + 1].isDigit()) {
      int value = text[i + 1].digitValue();
      qsizetype width = 2;
      if (i + 2 < n && text[i + 2].isDigit()) {
        value = value * 10 + text[i + 2].digitValue();
        width = 3;
      }
      auto it = std::find(numbers.begin(), numbers.end(), value);
      qsizetype index = it - numbers.begin();
      if (value > 0 && it != numbers.end() && index < args.size()) {
        result.append(text.constData() + copied, i - copied);
        result += args[index];
        i += width - 1;
        copied = i + 1;
        continue;
      }
    }
  }
  result.append(text.constData() + copied, n - copied);
  return result;
}

std::string Local8(const QString &text) {
  // Plain ASCII (nearly every name the analysis prints) is the same bytes in the local 8-bit
  // encoding: copied as it stands, without the converter's byte array.
  const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
  const size_t n = static_cast<size_t>(text.size());
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    if (units[i] >= 0x80) {
      QByteArray bytes = text.toLocal8Bit();
      return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    out[i] = static_cast<char>(units[i]);
  }
  return out;
}

void PrintText(const QString &text) {
  std::string bytes = Local8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::string TraceNotation(uint32_t value) {
  std::string out;
  do {
    out += "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value);
  return out;
}

bool FindFdcFiles(const char *dir, std::vector<std::string> &names) {
  DIR *d = opendir(dir);
  if (!d) return false;
  std::vector<std::string> found;
  while (struct dirent *entry = readdir(d)) {
    std::string name = entry->d_name;
    if (name.size() < 4) continue;
    std::string suffix = name.substr(name.size() - 4);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    if (suffix == ".fdc") found.push_back(name);
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  names.insert(names.end(), found.begin(), found.end());
  return true;
}

FILE *OpenInputFile(const char *path) {
  FILE *file = std::fopen(path, "r");
  if (!file) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool ReadLinePiece(FILE *file, int limit, std::string &piece, bool firstPiece) {
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  piece.clear();
  int c = 0;
  bool inMark = firstPiece;  // the piece so far is a prefix of the mark
  while (static_cast<int>(piece.size()) < limit - 1 && (c = std::getc(file)) != EOF) {
    piece += static_cast<char>(c);
    if (inMark) {
      inMark = static_cast<char>(c) == kByteOrderMark[piece.size() - 1];
      if (inMark && piece.size() == 3) {
        piece.clear();
        inMark = false;
        continue;
      }
    }
    if (c == '\n') break;
  }
  if (piece.empty()) return false;
  size_t len = piece.size();
  if (len >= 2 && piece[len - 1] == '\n' && piece[len - 2] == '\r') piece.erase(len - 2, 1);
  // A piece cut just after a carriage return whose line feed follows: the CR belongs to the end.
  if (piece.back() == '\r') {
    int next = std::getc(file);
    if (next == '\n')
      piece.back() = '\n';
    else if (next != EOF)
      std::ungetc(next, file);
  }
  return true;
}

bool ReplaceFileContent(const std::string &path, const std::string &content) {
  // A list reached through a symbolic link is rewritten where it lives; the link stays.
  std::string target = path;
  if (char *resolved = realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  std::string dir = ".";
  size_t slash = target.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : target.substr(0, slash);
  std::string temp = dir + "/.tinctor-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  bool ok = true;
  struct stat st;
  if (stat(target.c_str(), &st) == 0) {
    // The owner is kept where the process may give it (a run as root rewriting another user's
    // list); elsewhere the new file is the process's own, as a file written anew would be.
    bool ownerKept = fchown(fd, st.st_uid, st.st_gid) == 0;
    (void)ownerKept;
    ok = fchmod(fd, st.st_mode & 07777) == 0;
  }
  size_t done = 0;
  while (ok && done < content.size()) {
    ssize_t w = write(fd, content.data() + done, content.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      ok = false;
    else
      done += static_cast<size_t>(w);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && std::rename(name.data(), target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(name.data());
    return false;
  }
  // The rename itself reaches the disk with the directory.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}
