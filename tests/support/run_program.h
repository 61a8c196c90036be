// Runs a program with the given standard input, environment additions and
// working directory; collects its standard output and exit status.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
  std::string out;
  std::string err;  // standard error, also passed on to the test's own
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended the program, if one did
};

// stdin_text empty with close_stdin: the program sees end of input at once.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& stdin_text,
                      const std::map<std::string, std::string>& env, const std::string& cwd);

// The same, calling while_running(pid) once the program has started and its
// input has been written, before its output is collected.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& stdin_text,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const std::function<void(pid_t)>& while_running);
