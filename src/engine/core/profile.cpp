#include "engine/core/profile.h"

#include "platform/thread.h"

#include <atomic>
#include <cstdio>

namespace GAME
{

namespace
{

std::atomic<bool> gProfileEnabled{false};
std::atomic<bool> gProfileActive{false};

// The thread that loads the library is the main thread until the engine says otherwise.
std::atomic<uint32_t> gMainThreadId{static_cast<uint32_t>(Platform::CurrentThreadId())};

} // namespace

// Recording the call tree joins the scopes with the diagnostics work; until then a scope
// remembers only what it was given.
Profile::Profile(const char* name) : mName(name) {}

Profile::Profile(const char* name, unsigned int budgetMilliseconds) : mName(name), mBudget(budgetMilliseconds)
{
}

Profile::Profile(const char* name, int value, bool) : mName(name), mValue(value) {}

Profile::~Profile() = default;

void Profile::BeginFrame()
{
    gProfileActive = gProfileEnabled.load();
}

void Profile::EndFrame() {}

void Profile::Enable(bool enable)
{
    gProfileEnabled = enable;
}

bool Profile::IsEnabled()
{
    return gProfileEnabled;
}

bool Profile::IsActive()
{
    return gProfileActive;
}

void Profile::SetMainThreadId(uint32_t threadId)
{
    gMainThreadId = threadId;
}

uint32_t Profile::GetMainThreadId()
{
    return gMainThreadId;
}

void Profile::GetTimeInfo(mem::vector<TimeInfo>&) {}

bool Profile::DumpToFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
    {
        return false;
    }
    std::fputs("<?xml version=\"1.0\"?>\n<profile>\n</profile>\n", file);
    return std::fclose(file) == 0;
}

} // namespace GAME
