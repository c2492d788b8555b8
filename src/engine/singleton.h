#pragma once
#include "engine/criticalsection.h"

#include <atomic>

namespace GAME
{

// The process-wide instance of T, created on the first Get and deleted by Destroy (the engine's
// shutdown destroys its singletons in a fixed order). Any thread may make the first Get.
// Destroy must not overlap a Get of the same singleton.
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

    // Deletes the instance; a later Get creates a new one.
    static void Destroy()
    {
        CriticalSectionLock lock("Singleton", GetCriticalSection());
        delete s_instance.exchange(nullptr, std::memory_order_acq_rel);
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
