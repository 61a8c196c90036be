// Runs on several worker threads print, exit and write exactly what a run on
// one thread does, whatever the disc: a large picture before small ones, a
// broken archive between good ones, two archives writing the same name, and
// a name whose rename into place fails.
#include <filesystem>
#include <map>
#include <string>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

namespace {

fixture::Entry tile(const std::string& name, uint16_t side, uint8_t seed, Format format = Format::Pal32) {
  const bool nibble = format == Format::Nibble;
  Bytes linear(nibble ? size_t{side} * side / 2 : size_t{side} * side);
  for (size_t i = 0; i < linear.size(); ++i) linear[i] = uint8_t(i * seed + i / side);
  std::vector<fixture::Rgb> colours(nibble ? 16 : 256);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = {uint8_t(i + seed), uint8_t(i * 3), uint8_t(255 - i)};
  return fixture::make_entry(name, format, side, linear, colours);
}

std::map<std::string, Bytes> files_in(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = e.is_regular_file() ? BatchDisc::read(e.path()) : Bytes{};
  return files;
}

class Workers : public testing::TestWithParam<std::tuple<bool, std::string>> {
 protected:
  Workers() {
    disc_.put("IMAGE/ILLUST/I05.BIN", fixture::build_archive({tile("LARGE.X", 2048, 3)}));
    std::vector<fixture::Entry> small;
    for (int i = 0; i < 6; ++i) small.push_back(tile("S" + std::to_string(i) + ".X", 512, uint8_t(5 + i)));
    disc_.put("IMAGE/ILLUST/I06.BIN", fixture::build_archive(small));
    disc_.put("IMAGE/ILLUST/I07.BIN", fixture::build_archive({tile("SAME.X", 512, 7)}));
    Bytes broken = fixture::build_archive({tile("B1.X", 512, 9), tile("B2.X", 512, 10)});
    broken.resize(broken.size() - 100);
    disc_.put("IMAGE/ILLUST/I08.BIN", broken);
    disc_.put("IMAGE/ILLUST/I09.BIN", fixture::build_archive({tile("SAME.X", 512, 11), tile("AFTER.X", 512, 12)}));
    disc_.put("IMAGE/ILLUST/I19/I1901.BIN",
              fixture::build_archive({tile("BLOCKED.X", 512, 13), tile("NEVER.X", 512, 14)}));
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN",
              fixture::build_archive({tile("N_00.X", 256, 15, Format::Nibble), tile("N_01.X", 256, 16, Format::Nibble),
                                      tile("N_02.X", 256, 17, Format::Nibble)}));
    disc_.put("IMAGE/OPT.BIN", fixture::build_archive({tile("P_00", 512, 18), tile("P_01", 512, 19)}));
    disc_.put("IMAGE/STF.BIN", fixture::build_archive({tile("SAME.X", 512, 20)}));
  }
  // A run with `jobs` workers in a fresh output folder, in which a folder
  // named like one picture makes its rename fail.
  RunResult run(const std::string& jobs) {
    fs::remove_all(disc_.out());
    const auto& [arguments, format] = GetParam();
    fs::create_directories(disc_.out() / ("BLOCKED." + format));
    if (arguments) return disc_.run_args({"e", "-j", jobs, "-f", format});
    return disc_.run("e\n", {"/bin/sh", "-c", "exec \"$0\" --format=" + format + " --jobs=" + jobs});
  }
  BatchDisc disc_;
};

TEST_P(Workers, PrintExitAndWriteAsOneThreadDoes) {
  const RunResult one = run("1");
  const auto files = files_in(disc_.out());
  ASSERT_NE(one.out.find("done > LARGE." + std::get<1>(GetParam())), std::string::npos);
  ASSERT_NE(one.out.find("Failure > I1901.BIN"), std::string::npos);  // the rename that fails
  ASSERT_EQ(one.out.find("NEVER"), std::string::npos);
  ASSERT_NE(one.out.find("Failure > I08.BIN"), std::string::npos);
  for (const char* jobs : {"2", "3", "8"}) {
    const RunResult many = run(jobs);
    EXPECT_EQ(many.out, one.out) << jobs;
    EXPECT_EQ(many.err, one.err) << jobs;
    EXPECT_EQ(many.status, one.status) << jobs;
    EXPECT_TRUE(files_in(disc_.out()) == files) << jobs;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Workers, testing::Combine(testing::Bool(), testing::Values("bmp", "png")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "arguments_" : "dialogue_") +
                                  std::get<1>(info.param);
                         });

}  // namespace
