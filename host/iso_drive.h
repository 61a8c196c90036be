// Linux: a drive that is an ISO 9660 image, a file or the block device of a
// disc drive, or a raw CD image (a .cue sheet, or a .bin of 2352-byte
// sectors), read without mounting it. Paths resolve with the rules of a
// mounted folder (host/drive_names.h); a damaged image reads as a drive whose
// damaged parts do not exist or cannot be read, never as a crash or a hang.
#pragma once

#include <memory>
#include <string>

#include "host/drive.h"

// The image at the host path, opened once; its folders are read when first
// asked for and kept for the drive's life. Null when the file holds no sound
// image.
std::shared_ptr<const Drive> image_drive(const std::string& path);
