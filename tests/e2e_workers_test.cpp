// Runs on several worker threads print, exit and write exactly what a run on
// one thread does, whatever the disc: a large picture before small ones, a
// broken archive between good ones, two archives writing the same name, and
// a name whose rename into place fails.
#include <filesystem>
#include <map>
#include <string>

#include "fixture/archive_writer.h"
#include "tests/support/batch_disc.h"
#include "tests/support/tiles.h"

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::Format;

namespace {

class Workers : public testing::TestWithParam<std::tuple<bool, std::string>> {
 protected:
  Workers() {
    disc_.put("IMAGE/ILLUST/I05.BIN", fixture::build_archive({tile("LARGE.X", Format::Pal32, 2048, 3)}));
    std::vector<fixture::Entry> small;
    for (int i = 0; i < 6; ++i)
      small.push_back(tile("S" + std::to_string(i) + ".X", Format::Pal32, 512, uint8_t(5 + i)));
    disc_.put("IMAGE/ILLUST/I06.BIN", fixture::build_archive(small));
    disc_.put("IMAGE/ILLUST/I07.BIN", fixture::build_archive({tile("SAME.X", Format::Pal32, 512, 7)}));
    Bytes broken = fixture::build_archive({tile("B1.X", Format::Pal32, 512, 9), tile("B2.X", Format::Pal32, 512, 10)});
    broken.resize(broken.size() - 100);
    disc_.put("IMAGE/ILLUST/I08.BIN", broken);
    disc_.put("IMAGE/ILLUST/I09.BIN", fixture::build_archive({tile("SAME.X", Format::Pal32, 512, 11),
                                                              tile("AFTER.X", Format::Pal32, 512, 12)}));
    disc_.put("IMAGE/ILLUST/I19/I1901.BIN", fixture::build_archive({tile("BLOCKED.X", Format::Pal32, 512, 13),
                                                                    tile("NEVER.X", Format::Pal32, 512, 14)}));
    disc_.put("IMAGE/ILLUST/I21/I2101.BIN",
              fixture::build_archive({tile("N_00.X", Format::Nibble, 256, 15), tile("N_01.X", Format::Nibble, 256, 16),
                                      tile("N_02.X", Format::Nibble, 256, 17)}));
    disc_.put("IMAGE/OPT.BIN",
              fixture::build_archive({tile("P_00", Format::Pal32, 512, 18), tile("P_01", Format::Pal32, 512, 19)}));
    disc_.put("IMAGE/STF.BIN", fixture::build_archive({tile("SAME.X", Format::Pal32, 512, 20)}));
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
  const auto files = BatchDisc::files_in(disc_.out());
  ASSERT_NE(one.out.find("done > LARGE." + std::get<1>(GetParam())), std::string::npos);
  ASSERT_NE(one.out.find("Failure > I1901.BIN"), std::string::npos);  // the rename that fails
  ASSERT_EQ(one.out.find("NEVER"), std::string::npos);
  ASSERT_NE(one.out.find("Failure > I08.BIN"), std::string::npos);
  for (const char* jobs : {"2", "3", "8"}) {
    const RunResult many = run(jobs);
    EXPECT_EQ(many.out, one.out) << jobs;
    EXPECT_EQ(many.err, one.err) << jobs;
    EXPECT_EQ(many.status, one.status) << jobs;
    EXPECT_TRUE(BatchDisc::files_in(disc_.out()) == files) << jobs;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Workers, testing::Combine(testing::Bool(), testing::Values("bmp", "png")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "arguments_" : "dialogue_") +
                                  std::get<1>(info.param);
                         });

}  // namespace
