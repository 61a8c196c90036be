#include "front/front.h"

int main() { return extractor_main(); }
