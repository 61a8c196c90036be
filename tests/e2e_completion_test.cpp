// The bash completion of doc/: option names, and the values of options in
// both the "--opt value" and the "--opt=value" forms (bash splits the word
// at '=').
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

struct Completion {
  std::vector<std::string> words;  // after the program's name; the last is being completed
  std::string offered;
};

std::string complete(const std::vector<std::string>& words) {
  std::string script = std::string(". '") + COMPLETION_PATH + "'; COMP_WORDS=(skyrune-extract";
  for (const std::string& w : words) script += " '" + w + "'";
  script += "); COMP_CWORD=" + std::to_string(words.size()) + "; _skyrune_extract; echo \"${COMPREPLY[*]}\"";
  return run_program("/bin/bash", {"-c", script}, "", {}, ".").out;
}

TEST(Completion, OffersOptionsAndTheirValuesInEveryForm) {
  const Completion cases[] = {
      {{"--co"}, "--collisions"},
      {{"--no"}, "--no-progress"},
      {{"--j"}, "--jobs --json"},
      {{"-f", ""}, "bmp png"},
      {{"--format", "p"}, "png"},
      {{"--format", "="}, "bmp png"},
      {{"--format", "=", "b"}, "bmp"},
      {{"--collisions", "=", "n"}, "number"},
      {{"--collisions=s"}, "skip"},
      {{"--alpha", "=", ""}, "keep opaque"},
      {{"-I", ""}, ""},
      {{"--exclude", "=", "x"}, ""},
  };
  for (const Completion& c : cases) EXPECT_EQ(complete(c.words), c.offered + "\n") << c.words.front();
}

}  // namespace
