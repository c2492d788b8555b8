#pragma once

// Our stand-in for the instrumentation API external profilers attach to: it only makes named
// domains. Domains live for the rest of the process, as the real API's do.
namespace GAME::Platform
{

struct IttDomain
{
    int flags = 1;
    const char* nameA = nullptr;
    IttDomain* next = nullptr;
};

// The domain of that name, made on the first request; null for a null name.
IttDomain* CreateIttDomain(const char* name);
// The domain of that name when it was made, else null.
const IttDomain* FindIttDomain(const char* name);

} // namespace GAME::Platform
