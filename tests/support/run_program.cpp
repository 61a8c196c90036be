#include "tests/support/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& stdin_text,
                      const std::map<std::string, std::string>& env, const std::string& cwd) {
  return run_program(program, args, stdin_text, env, cwd, {});
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const std::string& stdin_text,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const std::function<void(pid_t)>& while_running) {
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, so that a long report cannot block the
  // program while its standard output is still being read.
  std::FILE* err_file = std::tmpfile();
  if (!err_file) throw std::runtime_error("tmpfile failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(::fileno(err_file), 2);
    // The program sees its standard streams only, not the descriptors of the
    // test (or of its other threads' runs): a limit of descriptors is then
    // the program's own.
    ::close_range(3, ~0U, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The input is small: it fits in the pipe, so write it all before reading.
  ::signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < stdin_text.size()) {
    const ssize_t n = ::write(in_pipe[1], stdin_text.data() + done, stdin_text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(in_pipe[1]);
  if (while_running) while_running(pid);
  RunResult result;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  ::close(out_pipe[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  std::rewind(err_file);
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, err_file)) > 0;) result.err.append(buf, n);
  std::fclose(err_file);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  return result;
}
