/*
 * Hands inserter_main to the macro that supplies the program's entry point.
 */
#include "front/command_line.h"
#include "front/insert/insert.h"

SKYRUNE_PROGRAM_ENTRY(inserter_main)
