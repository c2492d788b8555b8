#pragma once
#include <mutex>

namespace GAME
{

// A recursive lock: the owning thread may enter again and leaves as often as it entered.
class CriticalSection
{
public:
    CriticalSection();
    virtual ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Blocks until the calling thread owns the lock. The name is for profiling and unused.
    void Enter(const char* name = nullptr);
    void EnterNoProfile(const char* name = nullptr);
    void Exit();
    // Takes the lock without waiting; true when the caller owns it now (also when it already did).
    bool TryToEnter();

private:
    std::recursive_mutex mMutex;
};

// Enters a section for the lifetime of the scope.
class CriticalSectionLock
{
public:
    CriticalSectionLock(const char* name, CriticalSection& section, bool flag = false);
    explicit CriticalSectionLock(CriticalSection& section) : CriticalSectionLock(nullptr, section) {}
    ~CriticalSectionLock();
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection* mSection;
};

} // namespace GAME
