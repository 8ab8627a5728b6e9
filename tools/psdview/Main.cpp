#include "tools/psdview/PsdView.h"

#include <iostream>

int main(int argc, char** argv) { return psdview::run(argc, argv, std::cout, std::cerr); }
