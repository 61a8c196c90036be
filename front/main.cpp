/*
 * Makes extractor_main the program's entry through the SKYRUNE_PROGRAM_ENTRY macro.
 */
#include "front/command_line.h"
#include "front/front.h"

SKYRUNE_PROGRAM_ENTRY(extractor_main)
