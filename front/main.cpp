#include <string>
#include <vector>

#include "front/front.h"
#include "host/host.h"

int main(int argc, char** argv) {
  host_guard_standard_streams();
  return extractor_main(std::vector<std::string>(argv + 1, argv + argc));
}
