// The detailed listing of --list --long: a line of columns per picture and a
// total, aligned on a terminal and separated by tabs elsewhere.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "front/front.h"

class LongList : public PictureLog {
 public:
  // Each picture also goes on to next; aligned: columns padded for a
  // terminal, else separated by tabs.
  LongList(PictureLog& next, const BatchPlan& plan, bool aligned);

  std::optional<std::string> place(const PendingPicture& picture) override { return next_.place(picture); }
  void finished(const PendingPicture& picture) override;
  bool keeps_file(const std::string& name) override { return next_.keeps_file(name); }
  // The total line.
  void total() const;

  // The cells of the heading, of a picture's line and of the total.
  static std::vector<std::string> heading();
  static std::vector<std::string> cells_of(const PendingPicture& picture, const std::string& archive_path);
  std::string line_of(const std::vector<std::string>& cells) const;

 private:
  PictureLog& next_;
  std::map<std::string, std::string> disc_paths_;  // of the plan's archives, by label
  bool aligned_;
  uint32_t pictures_ = 0;
  uint64_t bytes_ = 0;
  bool bytes_known_ = true;
};
