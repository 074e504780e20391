// A reader program run as a process of its own in a folder of the test's,
// its output into files there.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace readers_test {

// In the child: the program with its output into the files; never returns.
[[noreturn]] inline void Exec_Into(const std::vector<std::string>& argv, const std::string& out,
                                   const std::string& err) {
  std::vector<char*> words;
  for (const std::string& w : argv) words.push_back(const_cast<char*>(w.c_str()));
  words.push_back(nullptr);
  if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) _exit(126);
  execvp(words[0], words.data());
  _exit(127);
}

// A program started with exactly these arguments, its output into files.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  Exec_Into(argv, out, err);
}

// The same, run in the folder `dir`.
inline pid_t Spawn_In(const std::string& dir, const std::vector<std::string>& argv, const std::string& out,
                      const std::string& err) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.c_str()) != 0) _exit(126);
  Exec_Into(argv, out, err);
}

// The exit status, or -1 when the program did not exit normally or not in
// time (it is killed then).
inline int Wait_For(pid_t pid, int seconds = 60) {
  int status = 0;
  for (int i = 0; i < seconds * 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file holds the text; the file's text.
inline std::string Await_Text(const std::string& path, const std::string& text, int seconds = 30) {
  std::string contents;
  for (int i = 0; i < seconds * 100; ++i) {
    contents = Slurp(path);
    if (contents.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return contents;
}

}  // namespace readers_test
