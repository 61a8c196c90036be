// A fixture disc mapped as drive e: through a Wine-style prefix, an output
// folder as the program's current folder, and the checks that every run of
// the whole batch must pass whatever the disc holds: the pictures announced
// are complete BMPs, nothing else is written, and nothing outside the output
// folder changes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

class BatchDisc {
 public:
  BatchDisc() {
    namespace fs = std::filesystem;
    fs::create_directories(room() / "prefix" / "dosdevices");
    fs::create_directories(disc());
    fs::create_directories(out());
    fs::create_directory_symlink(disc(), room() / "prefix" / "dosdevices" / "e:");
  }

  const std::filesystem::path& room() const { return tmp_.path(); }
  std::filesystem::path disc() const { return room() / "disc"; }
  std::filesystem::path out() const { return room() / "out"; }

  void put(const std::string& rel, const fixture::Bytes& bytes) const {
    const std::filesystem::path p = disc() / rel;
    std::filesystem::create_directories(p.parent_path());
    fixture::write_file(p.string(), bytes);
  }

  // Runs the program (through launcher when given, for example to change
  // its user) with input typed at the prompt, under a UTF-8 locale.
  RunResult run(const std::string& input, const std::vector<std::string>& launcher = {},
                const std::function<void(pid_t)>& while_running = {}) const {
    return run_with({}, input, launcher, while_running);
  }
  // The same with options on the program's command line.
  RunResult run_with(const std::vector<std::string>& options, const std::string& input,
                     const std::vector<std::string>& launcher = {},
                     const std::function<void(pid_t)>& while_running = {}) const {
    std::string program = EXTRACTOR_PATH;
    std::vector<std::string> args;
    if (!launcher.empty()) {
      program = launcher.front();
      args.assign(launcher.begin() + 1, launcher.end());
      args.push_back(EXTRACTOR_PATH);
    }
    args.insert(args.end(), options.begin(), options.end());
    return run_program(program, args, input, {{"WINEPREFIX", (room() / "prefix").string()}, {"LC_ALL", "C.UTF-8"}},
                       out().string(), while_running);
  }

  // Runs the program in argument mode with no standard input.
  RunResult run_args(const std::vector<std::string>& args, const std::function<void(pid_t)>& while_running = {}) const {
    return run_program(EXTRACTOR_PATH, args, "", {{"WINEPREFIX", (room() / "prefix").string()}, {"LC_ALL", "C.UTF-8"}},
                       out().string(), while_running);
  }

  // Every path under the room except the output folder, with its size.
  std::map<std::string, uintmax_t> outside_out() const {
    namespace fs = std::filesystem;
    std::map<std::string, uintmax_t> seen;
    for (auto it = fs::recursive_directory_iterator(room()); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == out()) {
        it.disable_recursion_pending();
        continue;
      }
      seen[it->path().string()] = it->is_regular_file() && !it->is_symlink() ? it->file_size() : 0;
    }
    return seen;
  }

  // The names of the "done > " lines of a run's output, in order.
  static std::vector<std::string> announced(const std::string& printed) {
    std::vector<std::string> names;
    for (size_t at = 0; (at = printed.find("done > ", at)) != std::string::npos;) {
      const size_t end = printed.find('\n', at);
      names.push_back(printed.substr(at + 7, end - at - 7));
      at = end;
    }
    return names;
  }

  // Each announced picture is a BMP as long as its header says, or a PNG
  // that ends with its IEND chunk, and the output folder holds nothing
  // unannounced.
  testing::AssertionResult only_complete_pictures(const std::string& printed) const {
    namespace fs = std::filesystem;
    const std::vector<std::string> names = announced(printed);
    for (const std::string& name : names) {
      const fixture::Bytes file = read(out() / name);
      if (!(name.ends_with(".png") ? complete_png(file) : complete_bmp(file)))
        return testing::AssertionFailure() << name << " is missing or incomplete";
    }
    for (const auto& entry : fs::directory_iterator(out())) {
      const std::string name = entry.path().filename().string();
      if (std::find(names.begin(), names.end(), name) == names.end())
        return testing::AssertionFailure() << name << " written without its done line";
    }
    return testing::AssertionSuccess();
  }

  static bool complete_bmp(const fixture::Bytes& b) {
    return b.size() >= 54 && b[0] == 'B' && b[1] == 'M' && u32_at(b, 2) == b.size();
  }
  static bool complete_png(const fixture::Bytes& b) {
    const fixture::Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const fixture::Bytes iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return b.size() > signature.size() + iend.size() && std::equal(signature.begin(), signature.end(), b.begin()) &&
           std::equal(iend.begin(), iend.end(), b.end() - iend.size());
  }
  static uint32_t u32_at(const fixture::Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
  static fixture::Bytes read(const std::filesystem::path& p) {
    fixture::Bytes b;
    if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
      uint8_t chunk[65536];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
      std::fclose(f);
    }
    return b;
  }
  // The entries of a folder by name, with the bytes of its files (a folder
  // in it holds none).
  static std::map<std::string, fixture::Bytes> files_in(const std::filesystem::path& folder) {
    std::map<std::string, fixture::Bytes> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      files[e.path().filename().string()] = e.is_regular_file() ? read(e.path()) : fixture::Bytes{};
    return files;
  }

 private:
  TempDir tmp_;
};
