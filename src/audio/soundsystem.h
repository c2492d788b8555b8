#pragma once
#include <string>
#include <vector>

namespace GAME
{

class EWindow;
class Sound;
class SoundSample;
class SoundStream;

// Mixing and output, implemented by the sound-system module loaded at start-up.
class SoundSystem
{
public:
    SoundSystem() = default;
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;
    virtual ~SoundSystem() = default;
    virtual void GetSoundDeviceNames(std::vector<std::string>& names) = 0;
    virtual void GetCaptureDeviceNames(std::vector<std::string>& names) = 0;
    // True on success; the engine passes 16 bits, 44100 Hz and 2 channels.
    virtual bool Initialize(EWindow* window, int device, int bits, int rate, int channels) = 0;
    virtual void InitializeCapture(int device) = 0;
    virtual void Update() = 0;
    virtual void Shutdown() = 0;
    virtual bool Has3DSupport() const = 0;
    virtual void SetMasterVolume(float volume) = 0;
    virtual void SetSpeakerType(int type) = 0;
    virtual SoundSample* CreateSound(bool threeD) = 0;
    virtual SoundStream* CreateStream() = 0;
    virtual Sound* CreateFileStream(const char* path, bool flag) = 0;
    virtual void ReleaseSound(Sound* sound) = 0;
    virtual void SetListenerPosition(float x, float y, float z) = 0;
    virtual void SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz) = 0;
    virtual void SetCaptureEnabled(bool enabled) = 0;
    virtual unsigned int GetCapturedAudioData(unsigned char* buffer) = 0;
};

extern "C"
{
    using CreateSoundSystemFunction = SoundSystem* (*)();
    using DestroySoundSystemFunction = void (*)(SoundSystem** system);
}

} // namespace GAME
