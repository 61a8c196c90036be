// Runs a program with the given standard input, environment additions and
// working directory; collects its standard output and exit status.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct RunResult {
  std::string out;
  int status = -1;  // exit status, or -1 when killed by a signal
};

// stdin_text empty with close_stdin: the program sees end of input at once.
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& stdin_text,
                      const std::map<std::string, std::string>& env, const std::string& cwd);
