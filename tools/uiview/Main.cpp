#include "tools/uiview/UiView.h"

#include <iostream>

int main(int argc, char** argv) { return uiview::run(argc, argv, std::cout, std::cerr); }
