#pragma once

namespace GAME
{

class SteamControllerDevice;

// The front end of the game platform's services: made on the first Get and kept for the rest of
// the run. The platform stand-in is off unless configured, exactly as if the platform were not
// running.
class Steamworks
{
public:
    static Steamworks* Get();

    // Makes the controller device.
    void Initialize();
    // Runs the platform callbacks, then the controller device's update.
    void Update(int ms);
    // Deletes the controller device.
    void Shutdown();
    // Null before Initialize and after Shutdown.
    SteamControllerDevice* ControllerGetDevice() const { return mControllerDevice; }

    Steamworks(const Steamworks&) = delete;
    Steamworks& operator=(const Steamworks&) = delete;

private:
    Steamworks() = default;
    ~Steamworks();

    SteamControllerDevice* mControllerDevice = nullptr;
};

} // namespace GAME
