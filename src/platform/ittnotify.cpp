/*
 * Keeps named domains in one process-wide linked list guarded by a mutex. Creation and look-up
 * take the lock and share a single search, so a name leads to one object however many threads ask
 * for it.
 */
#include "platform/ittnotify.h"

#include <cstring>
#include <mutex>

namespace GAME::Platform
{

namespace
{

// Constant-initialised, so domains made by other units' load-time initialisers find it ready.
std::mutex gDomainLock;
IttDomain* gDomains = nullptr;

IttDomain* FindLocked(const char* name)
{
    for (IttDomain* domain = gDomains; domain != nullptr; domain = domain->next)
    {
        if (std::strcmp(domain->nameA, name) == 0)
        {
            return domain;
        }
    }
    return nullptr;
}

} // namespace

IttDomain* CreateIttDomain(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(gDomainLock);
    if (IttDomain* existing = FindLocked(name))
    {
        return existing;
    }
    const size_t length = std::strlen(name);
    // The name is copied, so the caller's buffer may go away after the call.
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    IttDomain* domain = new IttDomain;
    domain->nameA = copy;
    // Linking at the head leaves nodes already handed out untouched.
    domain->next = gDomains;
    gDomains = domain;
    return domain;
}

const IttDomain* FindIttDomain(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(gDomainLock);
    return FindLocked(name);
}

} // namespace GAME::Platform
