#pragma once
#include "engine/core/criticalsection.h"

#include <atomic>

namespace GAME
{

// The process-wide instance of T, created on the first Get and deleted by Destroy (the engine's
// shutdown destroys its singletons in a fixed order). Any thread may make the first Get.
// Destroy must not race a Get made from outside the instance's own shutdown.
template <class T> class Singleton
{
public:
    static T* Get()
    {
        T* instance = s_instance.load(std::memory_order_acquire);
        if (instance != nullptr)
        {
            return instance;
        }
        CriticalSectionLock lock("Singleton", GetCriticalSection());
        instance = s_instance.load(std::memory_order_relaxed);
        if (instance == nullptr)
        {
            instance = new T();
            s_instance.store(instance, std::memory_order_release);
        }
        return instance;
    }

    // Deletes the instance; a later Get creates a new one. While the instance's destructor runs,
    // Get still returns it (a worker being stopped may be handed work by its last jobs), so no
    // second instance is made and nothing waits on the lock.
    static void Destroy()
    {
        delete s_instance.load(std::memory_order_acquire);
        s_instance.store(nullptr, std::memory_order_release);
    }

    // True while an instance exists; creates nothing.
    static bool HasInstantiated() { return s_instance.load(std::memory_order_acquire) != nullptr; }

private:
    // Made once, safely, whichever thread asks first; it lives as long as the process so a
    // singleton can be made again after Destroy.
    static CriticalSection& GetCriticalSection()
    {
        static CriticalSection* const section = new CriticalSection();
        return *section;
    }

    static inline std::atomic<T*> s_instance{nullptr};
};

} // namespace GAME
