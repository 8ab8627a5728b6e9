#include "tools/scn/ScnDump.h"

#include <iostream>

int main(int argc, char** argv) { return scn::run(argc, argv, std::cout, std::cerr); }
