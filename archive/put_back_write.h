// The way back's writing into an archive's bytes: a picture's pixels into
// its tiles, a new palette into the tiles that share it, and a new palette
// made for colours the stored one lacks.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "archive/colour_match.h"
#include "archive/put_back.h"

// A new palette from the quantiser, as the archive will store it: 16-bit
// colours keep five bits a channel, alpha the console's scale.
std::string new_palette(const std::vector<colour_match::Rgba>& colours, const ExtractedPicture& picture,
                        Palette& palette, std::vector<uint8_t>& indices);
// The palette entries that differ.
uint32_t entries_changed(const Palette& a, const Palette& b);
// The picture's linear pixels back into its tiles' swizzled bytes; a pair's
// pixels outside its crop keep the ones stored. False when memory ran out.
bool write_tiles(const ExtractedPicture& picture, const PicturePlace& place, const std::vector<uint8_t>& linear,
                 std::span<uint8_t> archive);
// The new palette into the first tile and every used tile that stored the
// same palette as the first.
void write_palettes(const ExtractedPicture& picture, const PicturePlace& place, const Palette& palette,
                    std::span<uint8_t> archive);
