#include <cstdio>
#include <vector>

#include "archive/archive.h"
#include "front/front.h"
#include "host/host.h"
#include "report/messages.h"

namespace {

struct FixedArchive {
  const char* name;
  uint8_t group;
};

constexpr FixedArchive kFixedArchives[] = {
    {"OPT.BIN", 2},
    {"PB.BIN", 2},
    {"T00.BIN", 2},
    {"STF.BIN", 1},
};

constexpr const char* kFolderPatterns[] = {
    "I??.BIN",
    "I19\\I????.BIN",
    "I20\\I????.BIN",
    "I21\\I????.BIN",
};

bool is_ascii_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads the drive character and discards the rest of its line.
int read_drive_character() {
  const int c = con_getchar();
  if (c != '\n' && c != EOF) {
    int rest = c;
    while (rest != '\n' && rest != EOF) rest = con_getchar();
  }
  return c;
}

}  // namespace

int dec_illust(const Drive* drive, const std::string& root, const std::string& pattern) {
  std::string path = root + "ILLUST\\" + pattern;
  std::vector<DirMatch> matches;
  if (!host_find(drive, path, matches)) return errormes(kNoFileExists, nullptr);

  char dir[256];
  if (split_path(path.c_str(), dir, nullptr, nullptr) == kOk) path = dir;
  const size_t dir_len = path.size();

  for (const DirMatch& match : matches) {
    path.resize(dir_len);
    const int r = dec_svr(drive, path, match.name, match.size, 0);
    con_text(errormes(r, "dec_svr") != kOk ? "Failure > " : "Success > ");
    con_name(match.name);
    con_bytes("\n\n");
  }
  return kOk;
}

int dec_fixed(const Drive* drive, const std::string& root) {
  std::string path = root;
  for (const FixedArchive& archive : kFixedArchives) {
    path = root;
    errormes(dec_svr(drive, path, archive.name, 0, archive.group), "dec_svr");
  }
  return kOk;
}

int extractor_main() {
  con_init();
  con_text("Skyrune -PlayStation2-  Image Extractor v1.01\n");
  con_text("Pictures are written as BMP files into the current directory.\n");
  con_text("\n");
  con_text(msg::kPrompt);
  con_text("drive letter >");
  con_flush();

  const int drive = read_drive_character();
  con_text("\n");
  if (!is_ascii_letter(drive)) {
    errormes(kDriveInvalid, nullptr);
    con_flush();
    return -1;
  }

  const std::string root = std::string(1, static_cast<char>(drive)) + ":\\IMAGE\\";
  // Resolved once: a drive that is an image is opened once per run.
  const auto disc = host_drive(static_cast<char>(drive));
  int status = 0;
  for (const char* pattern : kFolderPatterns) status |= dec_illust(disc.get(), root, pattern);
  status |= dec_fixed(disc.get(), root);
  con_flush();
  return status;
}
