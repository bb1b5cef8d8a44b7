// A child process for tests of sharing between processes: the child runs a
// function after fork() and talks to the parent through two pipes, one byte
// per message. Every wait is bounded, so a broken child fails the test
// instead of hanging it; the child is killed if it outlives its parent's wait.
//
// Fork before opening the files under test: the child inherits the parent's
// open file descriptions (and with them their locks).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace strata_test {

class TForkedChild {
 public:
  // The side of the conversation the child function gets.
  class TChannel {
   public:
    TChannel(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
    bool Send(char message) { return write(write_fd_, &message, 1) == 1; }
    // The next message, or 0 when none came within the bound.
    char Receive(int bound_ms = kDefaultBoundMs) {
      pollfd p{read_fd_, POLLIN, 0};
      if (poll(&p, 1, bound_ms) != 1) return 0;
      char message = 0;
      return read(read_fd_, &message, 1) == 1 ? message : 0;
    }

   private:
    int read_fd_;
    int write_fd_;
  };

  static constexpr int kDefaultBoundMs = 20000;

  // Starts the child; its exit status is the function's result.
  explicit TForkedChild(const std::function<int(TChannel&)>& body) {
    int to_child[2] = {-1, -1};
    int to_parent[2] = {-1, -1};
    if (pipe(to_child) != 0 || pipe(to_parent) != 0 || (pid_ = fork()) < 0) {
      for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) {
        if (fd >= 0) close(fd);
      }
      pid_ = -1;
      return;
    }
    if (pid_ == 0) {
      close(to_child[1]);
      close(to_parent[0]);
      TChannel channel(to_child[0], to_parent[1]);
      const int code = body(channel);
      _exit(code);
    }
    close(to_child[0]);
    close(to_parent[1]);
    channel_ = TChannel(to_parent[0], to_child[1]);
    fds_[0] = to_parent[0];
    fds_[1] = to_child[1];
  }

  ~TForkedChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

  bool Started() const { return pid_ > 0; }
  // Ends the child at once, as a crash would (SIGKILL); Wait reaps it.
  void Kill() {
    if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);
  }
  bool Send(char message) { return Started() && channel_.Send(message); }
  char Receive(int bound_ms = kDefaultBoundMs) {
    return Started() ? channel_.Receive(bound_ms) : 0;
  }

  // The child's exit code, or -1 when it did not end within the bound (it is
  // then killed) or ended abnormally.
  int Wait(int bound_ms = kDefaultBoundMs) {
    if (pid_ <= 0 || reaped_) return -1;
    for (int waited = 0; waited <= bound_ms; waited += kPollStepMs) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(kPollStepMs * 1000);
    }
    return -1;
  }

 private:
  static constexpr int kPollStepMs = 5;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int fds_[2] = {-1, -1};
  // Talks to the child once it started (fds_ are its two ends).
  TChannel channel_{-1, -1};
};

}  // namespace strata_test
