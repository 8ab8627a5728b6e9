// Writes each set of unusable fonts to a folder of its own name below the
// folder given, with its configuration as "fonts.conf" there, and prints the
// names, one a line: the program tests run the game under each.
#include "fonts/UnusableFonts.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: write_unusable_fonts FOLDER\n";
        return 2;
    }
    try {
        for (const fonttest::CUnusableFontSet& set : fonttest::unusableFontSets()) {
            fonttest::writeFontSet(std::filesystem::path(argv[1]) / set.name, set);
            std::cout << set.name << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "write_unusable_fonts: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
