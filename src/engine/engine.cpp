#include "engine/engine.h"

namespace GAME
{

Engine* gEngine = nullptr;
unsigned int gLogNoCategory = 0;
unsigned int gLogEngine = 0;
unsigned int gLogGraphics = 0;
unsigned int gLogRelease = 0;

Engine::Engine() = default;
Engine::~Engine() = default;

// The log files are written by the log writer; until then records go nowhere.
void Engine::Log(LogPriority, unsigned int, const char*, ...) const {}

void Engine::Log(LogPriority, const char*, ...) const {}

void Engine::LogSeparator(LogPriority, char) const {}

} // namespace GAME
