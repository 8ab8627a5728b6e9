#include "tools/scn/ScnDump.h"
#include "tools/scn/ScnRoundtrip.h"
#include "tools/scn/ScnView.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "roundtrip")
        return scn::roundtrip(argc, argv, std::cout, std::cerr);
    if (argc > 1 && std::string(argv[1]) == "view")
        return scn::view(argc, argv, std::cout, std::cerr);
    if (argc > 1 && std::string(argv[1]) == "shot")
        return scn::shot(argc, argv, std::cout, std::cerr);
    return scn::run(argc, argv, std::cout, std::cerr);
}
