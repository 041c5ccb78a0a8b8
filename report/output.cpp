// Whole-file outputs: a temporary file made with mkstemp beside the target, given the mode a new
// file would get, written through a large buffer, then renamed over the target. Readers see the
// old file or the new one, never a part. The files are not synced: a report is made again from
// its inputs, and syncing thousands of pages costs more than the report.
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBufferSize = 1 << 20;

// The mode a file created now would get: 0666 less the umask.
mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(const std::string &reason) {
  if (error_.empty()) error_ = path_ + ": " + reason;
  return false;
}

bool OutputFile::open(const std::string &path) {
  path_ = path;
  error_.clear();
  buffer_.reserve(kBufferSize);
  if (path == "-") {
    stream_ = stdout;
    return true;
  }
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "/." + name + ".tmp-XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int fd = mkstemp(temp.data());
  if (fd < 0) return fail(std::strerror(errno));
  temp_ = temp.data();
  if (fchmod(fd, newFileMode()) != 0 || !(stream_ = fdopen(fd, "w"))) {
    int error = errno;
    close(fd);
    unlink(temp_.c_str());
    temp_.clear();
    return fail(std::strerror(error));
  }
  return true;
}

bool OutputFile::flushBuffer() {
  if (!stream_) return false;
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size())
    return fail(std::strerror(errno));
  buffer_.clear();
  return true;
}

void OutputFile::write(std::string_view bytes) {
  // A large piece goes to the stream as it is, without a copy into the buffer.
  if (bytes.size() >= kBufferSize / 16 && stream_) {
    if (!flushBuffer()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
      fail(std::strerror(errno));
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferSize) flushBuffer();
}

bool OutputFile::commit() {
  if (!stream_) return fail("not open");
  bool ok = flushBuffer();
  if (ok && std::fflush(stream_) != 0) ok = fail(std::strerror(errno));
  if (ok && std::ferror(stream_)) ok = fail("write error");
  if (stream_ == stdout) {
    stream_ = nullptr;
    return ok;
  }
  if (std::fclose(stream_) != 0 && ok) ok = fail(std::strerror(errno));
  stream_ = nullptr;
  if (ok && std::rename(temp_.c_str(), path_.c_str()) != 0) ok = fail(std::strerror(errno));
  if (!ok) unlink(temp_.c_str());
  temp_.clear();
  return ok;
}

void OutputFile::discard() {
  if (stream_ && stream_ != stdout) std::fclose(stream_);
  stream_ = nullptr;
  buffer_.clear();
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool MakeDirectory(const std::string &path, std::string &error) {
  // Each missing directory on the way is made, as mkdir -p does.
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    struct stat st;
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        error = part + ": " + std::strerror(ENOTDIR);
        return false;
      }
    } else if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      error = part + ": " + std::strerror(errno);
      return false;
    }
    if (end == std::string::npos) return true;
  }
}
