// The archive walk on arbitrary bytes. The first byte chooses how the batch
// hands the archive over: a folder-pass archive (its listed size, group 0)
// named I05.BIN or I10.BIN, or a fixed archive (default read limit) with
// group 2 or 1. The rest is the archive. The walk runs in the program's own
// setting: the archive on drive e: through a Wine-style prefix, pictures
// written into the current folder.
#include <algorithm>
#include <fstream>
#include <string>

#include "archive/archive.h"
#include "fuzz/fuzz_support.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {

struct Handover {
  const char* file;
  bool listed_size;
  uint8_t group;
};

constexpr Handover kHandovers[] = {
    {"I05.BIN", true, 0},
    {"I10.BIN", true, 0},
    {"OPT.BIN", false, 2},
    {"STF.BIN", false, 1},
};

struct Setting {
  fs::path disc, out;
};

const Setting& setting() {
  static const Setting s = [] {
    const fs::path root = fuzz::scratch_folder();
    Setting made{root / "disc", root / "out"};
    fs::create_directories(made.disc / "IMAGE");
    fs::create_directories(root / "prefix" / "dosdevices");
    fs::create_directories(made.out);
    fs::create_directory_symlink(made.disc, root / "prefix" / "dosdevices" / "e:");
    ::setenv("WINEPREFIX", (root / "prefix").c_str(), 1);
    return made;
  }();
  return s;
}

uint32_t u32_at(const fuzz::Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Every "done > " line names a complete BMP in the current folder, and the
// folder holds nothing else; the folder is emptied for the next input.
void check_pictures(const std::string& printed) {
  std::vector<std::string> announced;
  for (size_t at = 0; (at = printed.find("done > ", at)) != std::string::npos;) {
    const size_t end = printed.find('\n', at);
    fuzz::require(end != std::string::npos, "done line without line end");
    announced.push_back(printed.substr(at + 7, end - at - 7));
    at = end;
  }
  for (const std::string& name : announced) {
    const fuzz::Bytes bmp = fuzz::read_file(setting().out / name);
    fuzz::require(bmp.size() >= 54 && bmp[0] == 'B' && bmp[1] == 'M', "announced picture missing or not a BMP");
    fuzz::require(u32_at(bmp, 2) == bmp.size(), "BMP shorter or longer than its header says");
  }
  for (const auto& entry : fs::directory_iterator(setting().out)) {
    const std::string name = entry.path().filename().string();
    fuzz::require(entry.is_regular_file(), "something other than a file written");
    fuzz::require(std::find(announced.begin(), announced.end(), name) != announced.end(), "file written unannounced");
    fs::remove(entry.path());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const Handover& h = kHandovers[in.u8() % std::size(kHandovers)];
  const fuzz::Bytes archive = in.rest();
  const fs::path archive_path = setting().disc / "IMAGE" / h.file;
  {
    std::ofstream f(archive_path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  }

  std::string printed;
  std::string dir = "e:\\IMAGE\\";
  int r = 0;
  {
    fuzz::InFolder out(setting().out);
    con_capture(&printed, false);
    r = dec_svr(host_drive('e').get(), dir, h.file, h.listed_size ? static_cast<uint32_t>(archive.size()) : 0, h.group);
    con_capture(nullptr, false);
  }

  fuzz::require(r == 0 || r == -1, "walk answered a code other than 0 or -1");
  fuzz::require(dir == std::string("e:\\IMAGE\\") + h.file, "path buffer not holding the archive's path");
  check_pictures(printed);
  fuzz::require(fs::file_size(archive_path) == archive.size(), "archive changed on the disc");
  fs::remove(archive_path);
  return 0;
}
