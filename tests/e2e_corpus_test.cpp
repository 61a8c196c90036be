// The images users have: the demo disc and the edge disc written at test
// time by the writers users have (xorriso, genisoimage, CD dumps of their
// images, one rewritten by chdman), each read as drive e: at -j 1 and -j 8
// and held to the run on the same tree read as a folder: the same pictures
// byte for byte, the same standard output, standard error and exit status.
// Then the way back on each: skyrune-insert puts one edited picture in,
// SOURCE and every file it is read from keep their bytes, PATCHED gives the
// edit back and nothing else changed, and every sector a raw dump changed
// carries sound error codes. One table of (writer, options, tree) drives
// every test; each tree, image and folder run is made once per run of the
// test program.
//
// A writer that is missing skips its cases with the reason, and fails them
// under CI (CI set). The image with a multi-extent file above 4 GiB is a
// deep check, run only with SKYRUNE_DEEP_CHECKS set (.ci/run sets it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture/archive_writer.h"
#include "fixture/cd_image.h"
#include "tests/support/batch_disc.h"
#include "tests/support/cd_codes.h"
#include "tests/support/iso_image.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::CdMode;

namespace {

// The demo disc; the edge disc (lower-case names, a folder named like an
// archive, an empty archive); the demo disc with a sparse file of 4.3 GiB
// beside its archives.
enum class Tree { Demo, Edge, DemoAndMovie };
enum class Writer { Xorriso, XorrisoAsMkisofs, Genisoimage };

const char* tree_name(Tree t) {
  switch (t) {
    case Tree::Demo:
      return "demo";
    case Tree::Edge:
      return "edge";
    case Tree::DemoAndMovie:
      return "demo_and_movie";
  }
  return "";
}

// A raw CD dump (2352-byte sectors) made of the image.
struct Dump {
  CdMode mode;
  std::string sheet;      // the extension of its cue sheet; empty: the bare .bin
  int sector0_mode = -1;  // what the header of sector 0 says (-1: the dump's own mode)
  bool chdman = false;    // rewritten by chdman: createcd, then extractcd
};

struct Case {
  std::string name;
  Writer writer;
  std::vector<std::string> options;
  Tree tree;
  std::optional<Dump> dump;
  bool deep = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One row for each writer and options, with the trees whose names the
// image holds: ISO 9660 names alone (xorriso without Rock Ridge and Joliet,
// genisoimage without -R and -J) keep only the demo disc's 8.3 upper-case
// names.
struct Row {
  std::string label;
  Writer writer;
  std::vector<std::string> options;
  std::vector<Tree> trees;
  std::optional<Dump> dump = {};
  bool deep = false;
};

const std::vector<std::string> kRockRidge = {"-rockridge", "on"}, kJolietRockRidge = {"-J", "-R"};

// clang-format off
const Row kRows[] = {
    {"XorrisoPlain",                  Writer::Xorriso,          {"-rockridge", "off"},                   {Tree::Demo}},
    {"XorrisoMkisofsPlain",           Writer::XorrisoAsMkisofs, {},                                      {Tree::Demo}},
    {"XorrisoRockRidge",              Writer::Xorriso,          kRockRidge,                              {Tree::Demo, Tree::Edge}},
    {"XorrisoJoliet",                 Writer::Xorriso,          {"-rockridge", "off", "-joliet", "on"},  {Tree::Demo, Tree::Edge}},
    {"XorrisoRockRidgeJoliet",        Writer::Xorriso,          {"-rockridge", "on", "-joliet", "on"},   {Tree::Demo, Tree::Edge}},
    // I05.BIN's data after every other file's, megabytes from its folder.
    {"XorrisoFarFile",                Writer::Xorriso,
     {"-find", "/", "-type", "f", "-not", "-name", "I05.BIN", "-exec", "sort_weight", "10", "--"},              {Tree::Demo}},
    {"GenisoimageUdf",                Writer::Genisoimage,      {"-udf"},                                {Tree::Demo}},
    {"GenisoimageUdfJolietRockRidge", Writer::Genisoimage,      {"-udf", "-J", "-R"},                    {Tree::Demo, Tree::Edge}},
    {"GenisoimageJolietRockRidge",    Writer::Genisoimage,      kJolietRockRidge,                        {Tree::Demo, Tree::Edge}},
    {"GenisoimageLevel1",             Writer::Genisoimage,      {"-iso-level", "1"},                     {Tree::Demo}},
    // CD dumps of two of the images above: with a sheet of each spelling,
    // bare, and rewritten by chdman.
    {"XorrisoRockRidgeMode1_cue",           Writer::Xorriso,     kRockRidge,       {Tree::Demo}, Dump{CdMode::Mode1, ".cue"}},
    {"XorrisoRockRidgeMode2_CUE",           Writer::Xorriso,     kRockRidge,       {Tree::Demo}, Dump{CdMode::Mode2Form1, ".CUE"}},
    {"XorrisoRockRidgeMode2_Cue",           Writer::Xorriso,     kRockRidge,       {Tree::Demo}, Dump{CdMode::Mode2Form1, ".Cue"}},
    {"GenisoimageJolietRockRidgeMode1_Cue", Writer::Genisoimage, kJolietRockRidge, {Tree::Edge}, Dump{CdMode::Mode1, ".Cue"}},
    {"GenisoimageJolietRockRidgeMode2_cue", Writer::Genisoimage, kJolietRockRidge, {Tree::Edge}, Dump{CdMode::Mode2Form1, ".cue"}},
    {"XorrisoRockRidgeMode1_bin",           Writer::Xorriso,     kRockRidge,       {Tree::Demo}, Dump{CdMode::Mode1, ""}},
    {"GenisoimageJolietRockRidgeMode2_bin", Writer::Genisoimage, kJolietRockRidge, {Tree::Edge}, Dump{CdMode::Mode2Form1, ""}},
    // Bare Mode 2 dumps whose sector 0 says Mode 1, and Mode 0 (an empty
    // sector): the mode is the one of sector 16, the first descriptor's.
    {"XorrisoRockRidgeMode2_bin_sector0_mode1", Writer::Xorriso, kRockRidge,   {Tree::Demo}, Dump{CdMode::Mode2Form1, "", 1}},
    {"XorrisoRockRidgeMode2_bin_sector0_mode0", Writer::Xorriso, kRockRidge,   {Tree::Demo}, Dump{CdMode::Mode2Form1, "", 0}},
    {"XorrisoRockRidgeMode2_chdman",            Writer::Xorriso, kRockRidge,   {Tree::Demo}, Dump{CdMode::Mode2Form1, ".cue", -1, true}},
    // A file of 4.3 GiB in two extents before most archives, which lie past
    // 4 GiB with 32-bit sizes.
    {"XorrisoLevel3MultiExtent", Writer::XorrisoAsMkisofs, {"-iso-level", "3"}, {Tree::DemoAndMovie}, {}, true},
};
// clang-format on

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Row& row : kRows)
    for (Tree tree : row.trees)
      cases.push_back({row.label + "_" + tree_name(tree), row.writer, row.options, tree, row.dump, row.deep});
  return cases;
}

std::vector<Case> sheet_cases() {
  std::vector<Case> cases;
  for (const Case& c : all_cases())
    if (c.dump && !c.dump->sheet.empty()) cases.push_back(c);
  return cases;
}

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

constexpr uint64_t kMovieBytes = uint64_t{4'600'000'000};

// The executable of that name on PATH, or "".
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate.string();
  }
  return "";
}

// The tool of that name: xorriso the one the build found, others on PATH.
std::string tool(const std::string& name) {
  if (name == "xorriso" && ::access(XORRISO_PATH, X_OK) == 0) return XORRISO_PATH;
  return on_path(name);
}

std::string writer_program(Writer w) { return tool(w == Writer::Genisoimage ? "genisoimage" : "xorriso"); }

// The tools the case needs that this machine lacks, as a reason; "" when
// none is missing.
std::string missing_tools(const Case& c) {
  const std::string writer = c.writer == Writer::Genisoimage ? "genisoimage" : "xorriso";
  std::vector<std::pair<std::string, std::string>> tools = {{writer, writer}, {"sha256sum", "coreutils"}};
  if (c.dump && c.dump->chdman) tools.emplace_back("chdman", "mame-tools");
  if (c.deep) tools.emplace_back("fallocate", "util-linux");
  std::string missing;
  for (const auto& [name, package] : tools)
    if (tool(name).empty()) missing += " " + name + " (Debian package " + package + ")";
  return missing.empty() ? "" : "missing:" + missing;
}

// Skips the case when it cannot run here, with the reason: a deep check
// without SKYRUNE_DEEP_CHECKS, or a missing writer, which under CI fails
// the test instead.
#define SKIP_CASE_THAT_CANNOT_RUN(c)                                                                  \
  do {                                                                                                \
    if ((c).deep && !std::getenv("SKYRUNE_DEEP_CHECKS"))                                              \
      GTEST_SKIP() << "a deep check (it writes 4.3 GiB): run with SKYRUNE_DEEP_CHECKS=1";             \
    if (const std::string why = missing_tools(c); !why.empty()) {                                     \
      if (std::getenv("CI")) FAIL() << why;                                                           \
      GTEST_SKIP() << why;                                                                            \
    }                                                                                                 \
    if ((c).deep && !iso_fixture::sparse_files_work(fs::temp_directory_path()))                       \
      GTEST_SKIP() << "the file system of " << fs::temp_directory_path() << " keeps no sparse files"; \
  } while (0)

// What a run of the extractor on drive e: printed, returned and wrote.
struct Extraction {
  RunResult result;
  std::map<std::string, Bytes> pictures;
};

RunResult run_checked(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
  const RunResult r = run_program(program, args, "", {}, cwd.string());
  if (r.status != 0) throw std::runtime_error(program + " failed (" + std::to_string(r.status) + "): " + r.err);
  return r;
}

// The trees, images, dumps and folder runs of the test program's run, each
// made when first asked for, in one temporary folder.
class Corpus {
 public:
  static Corpus& get() {
    static Corpus corpus;
    return corpus;
  }

  fs::path tree(Tree t) {
    if (const auto it = trees_.find(t); it != trees_.end()) return it->second;
    const fs::path folder = room_.path() / "trees" / tree_name(t);
    fs::create_directories(folder.parent_path());
    run_checked(t == Tree::Edge ? EDGE_DISC_PATH : DEMO_DISC_PATH, {folder.string()}, room_.path());
    if (t == Tree::DemoAndMovie) {
      const fs::path movie = folder / "IMAGE" / "MOVIE.DAT";
      fixture::write_file(movie.string(), {1, 2, 3});
      fs::resize_file(movie, kMovieBytes);  // sparse: a hole after three bytes
    }
    return trees_[t] = folder;
  }

  const Extraction& folder_run(Tree t, int jobs) {
    const auto key = std::make_pair(t, jobs);
    if (const auto it = folder_runs_.find(key); it != folder_runs_.end()) return it->second;
    return folder_runs_[key] = extract(tree(t), jobs);
  }

  // The image or dump of the case: an ISO image, a cue sheet or a bare .bin.
  fs::path source(const Case& c) {
    if (!c.dump) return image(c);
    if (const auto it = dumps_.find(c.name); it != dumps_.end()) return it->second;
    const Dump& d = *c.dump;
    const fs::path folder = room_.path() / "dumps" / c.name;
    fs::create_directories(folder);
    const fs::path bin = folder / "game.bin", sheet = folder / ("game" + (d.sheet.empty() ? ".cue" : d.sheet));
    fixture::write_cd_image(image(c).string(), bin.string(), sheet.string(), d.mode);
    if (d.chdman) {
      const std::string chdman = tool("chdman");
      const fs::path chd = folder / "game.chd";
      run_checked(chdman, {"createcd", "-i", sheet.string(), "-o", chd.string()}, folder);
      fs::remove(bin);
      fs::remove(sheet);
      run_checked(chdman, {"extractcd", "-i", chd.string(), "-o", sheet.string(), "-ob", bin.string()}, folder);
      fs::remove(chd);
    }
    if (d.sector0_mode >= 0) {
      Bytes raw = BatchDisc::read(bin);
      raw.at(15) = static_cast<uint8_t>(d.sector0_mode);
      fixture::write_file(bin.string(), raw);
    }
    if (d.sheet.empty()) fs::remove(sheet);
    return dumps_[c.name] = d.sheet.empty() ? bin : sheet;
  }

  // The extractor on drive e: mapped onto target, in a fresh folder.
  Extraction extract(const fs::path& target, int jobs) {
    const fs::path folder = room_.path() / ("run" + std::to_string(++runs_));
    fs::create_directories(folder / "prefix" / "dosdevices");
    fs::create_directories(folder / "out");
    fs::create_symlink(fs::absolute(target), folder / "prefix" / "dosdevices" / "e:");
    Extraction run;
    run.result = run_program(EXTRACTOR_PATH, {"e:", "-o", "out", "-j", std::to_string(jobs)}, "",
                             {{"WINEPREFIX", (folder / "prefix").string()}, {"LC_ALL", "C.UTF-8"}}, folder.string());
    run.pictures = BatchDisc::files_in(folder / "out");
    fs::remove_all(folder);
    return run;
  }

 private:
  // The ISO image of the case's writer, options and tree.
  fs::path image(const Case& c) {
    std::string key = std::to_string(static_cast<int>(c.writer)) + "/" + tree_name(c.tree);
    for (const std::string& o : c.options) key += "/" + o;
    if (const auto it = images_.find(key); it != images_.end()) return it->second;
    const fs::path tree = this->tree(c.tree);
    const fs::path image = room_.path() / "images" / ("image" + std::to_string(images_.size()) + ".iso");
    fs::create_directories(image.parent_path());
    std::vector<std::string> args;
    if (c.writer == Writer::Xorriso) {
      args = {"-report_about", "SORRY", "-outdev", "stdio:" + image.string(), "-map", tree.string(), "/"};
      args.insert(args.end(), c.options.begin(), c.options.end());
    } else {
      if (c.writer == Writer::XorrisoAsMkisofs) args = {"-as", "mkisofs"};
      args.push_back("-quiet");
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {"-o", image.string(), tree.string()});
    }
    run_checked(writer_program(c.writer), args, room_.path());
    if (!fs::exists(image)) throw std::runtime_error("no image written for " + c.name);
    // Its zeros become holes: only the folders, the archives and the
    // movie's first bytes take room.
    if (c.deep) run_checked(tool("fallocate"), {"--dig-holes", image.string()}, room_.path());
    return images_[key] = image;
  }

  TempDir room_;
  int runs_ = 0;
  std::map<Tree, fs::path> trees_;
  std::map<std::pair<Tree, int>, Extraction> folder_runs_;
  std::map<std::string, fs::path> images_, dumps_;
};

// The files the case's SOURCE is read from: a cue sheet and the .bin it
// names, else SOURCE alone.
std::vector<fs::path> read_from(const Case& c, const fs::path& source) {
  if (c.dump && !c.dump->sheet.empty()) return {source, source.parent_path() / "game.bin"};
  return {source};
}

std::string sha256_of(const std::vector<fs::path>& files) {
  std::vector<std::string> args;
  for (const fs::path& f : files) args.push_back(f.string());
  return run_checked(tool("sha256sum"), args, "/").out;
}

testing::AssertionResult same_pictures(const std::map<std::string, Bytes>& got,
                                       const std::map<std::string, Bytes>& want) {
  std::string faults;
  for (const auto& [name, bytes] : want)
    if (!got.count(name))
      faults += " " + name + " missing;";
    else if (got.at(name) != bytes)
      faults += " " + name + " differs;";
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) faults += " " + name + " not written from the folder;";
  if (faults.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << got.size() << " pictures against " << want.size() << ":" << faults;
}

// The picture the way back edits: one of an archive past 4 GiB in the
// large image, of the far file I05.BIN on the demo disc.
std::string edited_name(Tree t) {
  switch (t) {
    case Tree::Demo:
      return "DEMO05.bmp";
    case Tree::Edge:
      return "EDGE05.bmp";
    case Tree::DemoAndMovie:
      return "OPT01.bmp";
  }
  return "";
}

uint32_t u32_at(const Bytes& b, size_t at) { return BatchDisc::u32_at(b, at); }

// An 8-bit BMP with a rectangle drawn in the first palette colour that no
// other entry has and that is not the rectangle's corner's, so the picture
// put back comes out as these very bytes.
Bytes with_rectangle(Bytes bmp) {
  if (bmp.size() < 54 || bmp[28] != 8) throw std::runtime_error("not an 8-bit BMP");
  const size_t data = u32_at(bmp, 10), width = u32_at(bmp, 18), height = u32_at(bmp, 22);
  const size_t palette = 14 + u32_at(bmp, 14), colours = u32_at(bmp, 46) ? u32_at(bmp, 46) : 256;
  const size_t stride = (width + 3) / 4 * 4;
  const uint8_t corner = bmp.at(data + 8 * stride + 8);
  const auto colour = [&](size_t i) {
    return std::vector<uint8_t>(bmp.begin() + palette + 4 * i, bmp.begin() + palette + 4 * i + 3);
  };
  std::optional<uint8_t> chosen;
  for (size_t i = 0; i < colours && !chosen; ++i) {
    size_t same = 0;
    for (size_t j = 0; j < colours; ++j) same += colour(j) == colour(i);
    if (same == 1 && i != corner) chosen = static_cast<uint8_t>(i);
  }
  if (!chosen) throw std::runtime_error("no palette colour of its own");
  for (size_t y = 8; y < height / 3; ++y)
    for (size_t x = 8; x < width / 2; ++x) bmp.at(data + y * stride + x) = *chosen;
  return bmp;
}

// A folder holding the one edited picture of the tree; its bytes.
Bytes write_edited(Corpus& corpus, Tree t, const fs::path& folder) {
  const Extraction& from_folder = corpus.folder_run(t, 1);
  const std::string name = edited_name(t);
  if (!from_folder.pictures.count(name)) throw std::runtime_error("the folder run wrote no " + name);
  const Bytes edited = with_rectangle(from_folder.pictures.at(name));
  fs::create_directories(folder);
  fixture::write_file((folder / name).string(), edited);
  return edited;
}

RunResult insert(const std::vector<std::string>& args, const fs::path& cwd) {
  return run_program(INSERTER_PATH, args, "", {{"LC_ALL", "C.UTF-8"}}, cwd.string());
}

// Every sector of the raw dump patched that differs from source's has sound
// EDC, P and Q; some sector differs.
testing::AssertionResult changed_sectors_sound(const fs::path& source, const fs::path& patched, bool mode2) {
  const Bytes was = BatchDisc::read(source), now = BatchDisc::read(patched);
  if (was.size() != now.size())
    return testing::AssertionFailure() << "PATCHED holds " << now.size() << " bytes, SOURCE " << was.size();
  size_t changed = 0;
  for (size_t at = 0; at + fixture::kRawSector <= was.size(); at += fixture::kRawSector) {
    const auto sector = std::span(now).subspan(at, fixture::kRawSector);
    if (std::equal(sector.begin(), sector.end(), was.begin() + static_cast<std::ptrdiff_t>(at))) continue;
    ++changed;
    if (const auto sound = cd_codes::sector_codes_sound(sector, mode2); !sound)
      return testing::AssertionFailure() << "sector " << at / fixture::kRawSector << " changed: " << sound.message();
  }
  if (changed == 0) return testing::AssertionFailure() << "no sector changed";
  return testing::AssertionSuccess() << changed << " sectors changed";
}

class CorpusImage : public testing::TestWithParam<Case> {};

TEST_P(CorpusImage, ReadsAsItsFolder) {
  const Case& c = GetParam();
  SKIP_CASE_THAT_CANNOT_RUN(c);
  Corpus& corpus = Corpus::get();
  const fs::path source = corpus.source(c);
  for (int jobs : {1, 8}) {
    const Extraction& folder = corpus.folder_run(c.tree, jobs);
    ASSERT_GT(folder.pictures.size(), 5u);
    const Extraction image = corpus.extract(source, jobs);
    EXPECT_EQ(image.result.out, folder.result.out) << "-j " << jobs;
    EXPECT_EQ(image.result.status, folder.result.status) << "-j " << jobs;
    EXPECT_EQ(image.result.err, folder.result.err) << "-j " << jobs;
    EXPECT_TRUE(same_pictures(image.pictures, folder.pictures)) << "-j " << jobs;
  }
}

TEST_P(CorpusImage, TakesAnEditedPictureBack) {
  const Case& c = GetParam();
  SKIP_CASE_THAT_CANNOT_RUN(c);
  Corpus& corpus = Corpus::get();
  const fs::path source = corpus.source(c);
  const std::vector<fs::path> files = read_from(c, source);
  const std::string before = sha256_of(files);
  const TempDir room;
  const fs::path edited = room.path() / "edited", patched = room.path() / (c.dump ? "patched.bin" : "patched.iso");
  const std::string name = edited_name(c.tree);
  const Bytes edit = write_edited(corpus, c.tree, edited);

  const RunResult r = insert({source.string(), edited.string(), "-o", patched.string()}, room.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("changed > " + name + " ("), std::string::npos) << r.out;
  EXPECT_EQ(sha256_of(files), before) << "SOURCE or a file it is read from changed";
  ASSERT_TRUE(fs::exists(patched));

  const Extraction& folder = corpus.folder_run(c.tree, 1);
  const Extraction after = corpus.extract(patched, 1);
  EXPECT_EQ(after.result.out, folder.result.out);
  EXPECT_EQ(after.result.status, folder.result.status);
  std::map<std::string, Bytes> want = folder.pictures;
  want[name] = edit;
  EXPECT_TRUE(same_pictures(after.pictures, want));
  if (c.dump) {
    EXPECT_TRUE(changed_sectors_sound(files.back(), patched, c.dump->mode == CdMode::Mode2Form1));
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, CorpusImage, testing::ValuesIn(all_cases()), case_name);

// PATCHED naming the .bin that SOURCE's sheet names is SOURCE's own image:
// refused, the dump untouched (on a copy, so that a wrong write cannot
// reach the corpus).
class CorpusSheet : public testing::TestWithParam<Case> {};

TEST_P(CorpusSheet, RefusesPatchedNamingTheBinItNames) {
  const Case& c = GetParam();
  SKIP_CASE_THAT_CANNOT_RUN(c);
  Corpus& corpus = Corpus::get();
  const fs::path source = corpus.source(c);
  const TempDir room;
  const fs::path dump = room.path() / "dump", edited = room.path() / "edited";
  fs::copy(source.parent_path(), dump);
  const std::vector<fs::path> files = {dump / source.filename(), dump / "game.bin"};
  const std::string before = sha256_of(files);
  write_edited(corpus, c.tree, edited);

  const RunResult r = insert({files[0].string(), edited.string(), "-o", files[1].string()}, room.path());
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_EQ(sha256_of(files), before) << "the dump changed";
}

INSTANTIATE_TEST_SUITE_P(Sheets, CorpusSheet, testing::ValuesIn(sheet_cases()), case_name);

}  // namespace
