#include "tools/scn/ScnDump.h"
#include "tools/scn/ScnRoundtrip.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "roundtrip")
        return scn::roundtrip(argc, argv, std::cout, std::cerr);
    return scn::run(argc, argv, std::cout, std::cerr);
}
