// Front end: the entry dialogue and the batch driver.
#pragma once

#include <string>

#include "archive/archive.h"
#include "report/report.h"

// Splits "dir\name.ext". Each output may be null; dir holds 256 characters,
// name 64, ext 16 (terminators included). dir may be path itself.
int split_path(const char* path, char* dir, char* name, char* ext);

// One run's batch: the drive path of the image root ("E:\IMAGE\") and where
// its pictures and messages go.
struct Batch {
  std::string root;
  PictureSink& sink;
};

// One folder pass: every archive matching root + "ILLUST\" + pattern.
int dec_illust(const Batch& batch, const std::string& pattern);
// The fixed archives of the image root.
int dec_fixed(const Batch& batch);

// The whole program: dialogue, batch, exit status.
int extractor_main();
