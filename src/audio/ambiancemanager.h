#pragma once

namespace GAME
{

// Blends the ambient sound environments; owned by the engine.
class AmbianceManager
{
public:
    AmbianceManager() = default;
    virtual ~AmbianceManager() = default;
    AmbianceManager(const AmbianceManager&) = delete;
    AmbianceManager& operator=(const AmbianceManager&) = delete;

    void Update(int ms);
    // Forgets the environments of the unloaded world.
    void Reset();
    unsigned int GetResetCount() const { return mResetCount; }

private:
    unsigned int mResetCount = 0;
};

} // namespace GAME
