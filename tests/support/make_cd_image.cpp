// Writes the raw CD image (2352-byte sectors) of an ISO 9660 image and its
// cue sheet, for .ci/windows.sh to read through both builds.
//
// Usage: skyrune-cd-image <image.iso> <stem> mode1|mode2
//        (writes <stem>.bin and <stem>.cue)

#include <cstdio>
#include <exception>
#include <string>

#include "fixture/cd_image.h"

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[3] : "";
  if (mode != "mode1" && mode != "mode2") {
    std::fprintf(stderr, "usage: skyrune-cd-image <image.iso> <stem> mode1|mode2\n");
    return 2;
  }
  try {
    const std::string stem = argv[2];
    fixture::write_cd_image(argv[1], stem + ".bin", stem + ".cue",
                            mode == "mode1" ? fixture::CdMode::Mode1 : fixture::CdMode::Mode2Form1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skyrune-cd-image: %s\n", e.what());
    return 1;
  }
  return 0;
}
