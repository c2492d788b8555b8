#pragma once

namespace GAME
{

// Hears about render-device resets. Objects that hold device resources register with the engine
// (Engine::RegisterResetObject) to release them before a reset and recreate them after it; the
// engine never owns them.
class ResetObject
{
public:
    virtual ~ResetObject() = default;
    virtual void PreDeviceReset() = 0;
    virtual void PostDeviceReset() = 0;

protected:
    ResetObject() = default;
    ResetObject(const ResetObject&) = default;
    ResetObject& operator=(const ResetObject&) = default;
};

} // namespace GAME
