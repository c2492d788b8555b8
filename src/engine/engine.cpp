#include "engine/engine.h"

namespace GAME
{

Engine* gEngine = nullptr;
unsigned int gLogNoCategory = 0;
unsigned int gLogEngine = 0;
unsigned int gLogGraphics = 0;
unsigned int gLogRelease = 0;

Engine::Engine() = default;

Engine::~Engine()
{
    // Shutdown closes them as its last logging step; closing twice is harmless.
    CloseLogFiles();
}

const char* Engine::GetVersion()
{
    return "v1.1.9.3 (x64)";
}

void Engine::SetLogPath(const std::string& path)
{
    mLogPath = path;
}

const std::string& Engine::GetLogPath() const
{
    return mLogPath;
}

void Engine::SetAreaNameTag(const std::string& tag)
{
    mAreaNameTag = tag;
}

const std::string& Engine::GetAreaNameTag() const
{
    return mAreaNameTag;
}

} // namespace GAME
