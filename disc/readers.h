// The readers behind the Drive interface, for the place that picks one
// (open_source, open_letter). A damaged image reads as a drive whose damaged
// parts do not exist or cannot be read, never as a crash or a hang.
#pragma once

#include <memory>
#include <string>

#include "disc/disc.h"

// A folder of the host (a mounted disc, or a copy of one); names resolve
// with ASCII case ignored where the system's own names differ in case.
std::shared_ptr<const Drive> folder_drive(const std::string& root);

// An ISO 9660 image (a file, or on Linux the block device of a disc drive) or a
// raw CD image (a .cue sheet, or a .bin of 2352-byte sectors), opened once;
// its folders are read when first asked for and kept for the drive's life.
// Null when the file holds no sound image.
std::shared_ptr<const Drive> image_drive(const std::string& path);

// Why image_drive gave no drive for the file at path, as the words that
// follow "PATH: " ("cannot be read at its volume descriptor: Input/output
// error").
std::string explain_image(const std::string& path);
