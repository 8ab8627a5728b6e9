// demodata <Media folder>: writes the demo game folder's scenes.
#include "tools/demodata/DemoScenes.h"
#include "tools/demodata/DemoSky.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: demodata <Media folder>\n";
        return 2;
    }
    try {
        demodata::writeDemoScenes(argv[1]);
        demodata::writeDemoSky(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "demodata: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
