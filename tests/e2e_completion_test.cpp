// The bash completions the programs make from their option tables: option
// names, and the values of options in both the "--opt value" and the
// "--opt=value" forms (bash splits the word at '=').
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

struct Completion {
  const char* program;
  std::vector<std::string> words;  // after the program's name; the last is being completed
  std::string offered;
};

std::string complete(const std::string& program, const std::vector<std::string>& words) {
  std::string function = "_" + program;
  for (char& c : function)
    if (c == '-') c = '_';
  std::string script =
      std::string(". '") + COMPLETION_DIR + "/" + program + ".bash-completion'; COMP_WORDS=(" + program;
  for (const std::string& w : words) script += " '" + w + "'";
  script += "); COMP_CWORD=" + std::to_string(words.size()) + "; " + function + "; echo \"${COMPREPLY[*]}\"";
  return run_program("/bin/bash", {"-c", script}, "", {}, ".").out;
}

TEST(Completion, OffersOptionsAndTheirValuesInEveryForm) {
  const Completion cases[] = {
      {"skyrune-extract", {"--co"}, "--collisions"},
      {"skyrune-extract", {"--no"}, "--no-progress --no-clobber"},
      {"skyrune-extract", {"--j"}, "--jobs --json"},
      {"skyrune-extract", {"-f", ""}, "bmp png"},
      {"skyrune-extract", {"--format", "p"}, "png"},
      {"skyrune-extract", {"--format", "="}, "bmp png"},
      {"skyrune-extract", {"--format", "=", "b"}, "bmp"},
      {"skyrune-extract", {"--collisions", "=", "n"}, "number"},
      {"skyrune-extract", {"--collisions=s"}, "skip"},
      {"skyrune-extract", {"--alpha", "=", ""}, "keep opaque"},
      {"skyrune-extract", {"-I", ""}, ""},
      {"skyrune-extract", {"--exclude", "=", "x"}, ""},
      {"skyrune-extract", {"--b"}, ""},
      {"skyrune-extract", {"--gal"}, "--gallery"},
      {"skyrune-insert", {"--p"}, "--patch --palette"},
      {"skyrune-insert", {"--palette", "=", ""}, "keep new"},
      {"skyrune-insert", {"-q", "--ch"}, "--check"},
  };
  for (const Completion& c : cases)
    EXPECT_EQ(complete(c.program, c.words), c.offered + "\n") << c.program << " " << c.words.front();
}

}  // namespace
