#pragma once
#include <string>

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

    // Stores the bytes under `name` in the user's remote storage, with the platform's background
    // write when `async` is set. False when there is no remote storage or the write failed.
    bool CloudWrite(const std::string& name, const void* data, unsigned size, bool async);
    // 0 when the file is missing or there is no remote storage.
    unsigned CloudGetFileSize(const std::string& name);
    // True only when exactly `size` bytes of the file were read into `buffer`.
    bool CloudRead(const std::string& name, void* buffer, unsigned size);
    // Deletes every file of the user's remote storage; false when there is none or a file
    // could not be deleted.
    bool CloudClear();

    Steamworks(const Steamworks&) = delete;
    Steamworks& operator=(const Steamworks&) = delete;

private:
    Steamworks() = default;
    ~Steamworks();

    SteamControllerDevice* mControllerDevice = nullptr;
};

} // namespace GAME
