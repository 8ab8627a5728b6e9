#include "tools/skyshot/SkyShot.h"

#include <iostream>

int main(int argc, char** argv) { return skyshot::run(argc, argv, std::cout, std::cerr); }
