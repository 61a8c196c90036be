/*
 * Hands the words after the program name to inserter_main, whose result becomes the exit status.
 */
#include <string>
#include <vector>

#include "front/insert.h"

int main(int argc, char** argv) { return inserter_main(std::vector<std::string>(argv + 1, argv + argc)); }
