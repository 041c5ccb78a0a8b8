// Test support: scratch directories, small file helpers, and running the built program (or a
// function) in a child process with its output and exit status captured.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(TINCTOR_SANITIZE) && !defined(TINCTOR_TSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with its content.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tinctor-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = mkdtemp(name.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Exists(const std::string &path) { return std::filesystem::exists(path); }

// What a child process left behind.
struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs body in a child process with standard output and error captured.
inline RunResult RunInChild(const std::function<int()> &body, const std::string &cwd = "") {
  char outName[] = "/tmp/tinctor-out-XXXXXX";
  char errName[] = "/tmp/tinctor-err-XXXXXX";
  int outFd = mkstemp(outName), errFd = mkstemp(errName);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
#if defined(TINCTOR_SANITIZE) && !defined(TINCTOR_TSAN)
    // A child ends the way the code under test ends it, often without cleanup by design.
    __lsan_disable();
#endif
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(120);
    std::exit(body());
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = ReadFile(outName);
  result.err = ReadFile(errName);
  close(outFd);
  close(errFd);
  unlink(outName);
  unlink(errName);
  return result;
}

// Runs the tinctor program with the arguments in cwd, with extra environment settings
// ("NAME=value"; "NAME=" alone removes the variable).
inline RunResult RunTinctor(const std::vector<std::string> &args, const std::string &cwd,
                            const std::vector<std::string> &env = {}) {
  return RunInChild(
      [&]() -> int {
        for (const std::string &setting : env) {
          size_t eq = setting.find('=');
          std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
          if (value.empty())
            unsetenv(name.c_str());
          else
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char *> argv;
        std::string program = TINCTOR_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string &a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        return 127;
      },
      cwd);
}

}  // namespace testing_support
