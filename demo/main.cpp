// The game program that drives the engine: what a game team's main() looks like.
#include "engine/engine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    std::string outDir = "demo-out";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
        {
            outDir = argv[++i];
        }
    }
    std::filesystem::create_directories(outDir);

    GAME::Engine* engine = new GAME::Engine;
    GAME::gEngine = engine;
    std::printf("demo: engine constructed; output folder %s\n", std::filesystem::absolute(outDir).c_str());
    GAME::gEngine = nullptr;
    delete engine;
    return 0;
}
