// A picture sink for the walk's tests: it counts the pictures handed over
// and keeps the notes, one a line.
#pragma once

#include <string>

#include "archive/archive.h"

struct CountingSink : PictureSink {
  int picture(const Picture&) override {
    ++pictures;
    return kOk;
  }
  int report(int code, const char*) override { return code; }
  void add_reason(const std::string& line) override { notes += line + "\n"; }
  int pictures = 0;
  std::string notes;
};
