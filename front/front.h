// Front end: the entry dialogue and the batch driver.
#pragma once

#include <string>

#include "host/host.h"
#include "report/report.h"

// Splits "dir\name.ext". Each output may be null; dir holds 256 characters,
// name 64, ext 16 (terminators included). dir may be path itself.
int split_path(const char* path, char* dir, char* name, char* ext);

// One folder pass over the drive: every archive matching root + "ILLUST\" + pattern.
int dec_illust(const Drive* drive, const std::string& root, const std::string& pattern);
// The fixed archives of the image root.
int dec_fixed(const Drive* drive, const std::string& root);

// The whole program: dialogue, batch, exit status.
int extractor_main();
