/*
 * Hands extractor_main to the macro that makes the program's entry.
 */
#include "front/command_line.h"
#include "front/extract/extract.h"

SKYRUNE_PROGRAM_ENTRY(extractor_main)
