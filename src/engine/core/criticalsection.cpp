/*
 * Forwards to a std::recursive_mutex, so each Enter and each successful TryToEnter needs its own
 * Exit on the same thread.
 */
#include "engine/core/criticalsection.h"

namespace GAME
{

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;

void CriticalSection::Enter(const char*)
{
    mMutex.lock();
}

void CriticalSection::EnterNoProfile(const char*)
{
    mMutex.lock();
}

void CriticalSection::Exit()
{
    mMutex.unlock();
}

bool CriticalSection::TryToEnter()
{
    return mMutex.try_lock();
}

// Only a pointer is kept, so the section must outlive this object.
CriticalSectionLock::CriticalSectionLock(const char*, CriticalSection& section, bool) : mSection(&section)
{
    mSection->Enter();
}

CriticalSectionLock::~CriticalSectionLock()
{
    mSection->Exit();
}

} // namespace GAME
