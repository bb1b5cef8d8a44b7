// Runs the built morvasync-cli as a child process: standard input from
// /dev/null (never a terminal), standard output and error captured, the
// settings folder moved into the test's own folder through XDG_CONFIG_HOME.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace morvasync::cli::testing {

struct TCliRun {
  int Status = -1;
  std::string Out;
  std::string Err;

  // Standard error line by line.
  std::vector<std::string> ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

class TCliProcess {
 public:
  // `folder` holds the captured output and the settings folder.
  TCliProcess(const std::string& folder, const std::vector<std::string>& arguments)
      : out_(folder + "/cli.out"), err_(folder + "/cli.err") {
    const std::string config = folder + "/config";
    pid_ = fork();
    if (pid_ != 0) return;
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::vector<char*> argv;
    static std::string program = MORVASYNC_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  TCliProcess(const TCliProcess&) = delete;
  TCliProcess& operator=(const TCliProcess&) = delete;
  ~TCliProcess() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Signal(int signal_number) const { kill(pid_, signal_number); }

  // Waits for the end; the exit status, or -1 when it did not exit.
  TCliRun Wait() {
    int status = 0;
    TCliRun run;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
      waited_ = true;
      run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    run.Out = strata_test::ReadFile(out_);
    run.Err = strata_test::ReadFile(err_);
    return run;
  }

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

inline TCliRun RunCli(const std::string& folder, const std::vector<std::string>& arguments) {
  return TCliProcess(folder, arguments).Wait();
}

}  // namespace morvasync::cli::testing
