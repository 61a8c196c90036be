#include <string>
#include <vector>

#include "front/front.h"

int main(int argc, char** argv) { return extractor_main(std::vector<std::string>(argv + 1, argv + argc)); }
