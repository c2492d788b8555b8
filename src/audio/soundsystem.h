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

    // File access for the module's streams, through the engine's file system. Open answers 1 and
    // a handle, or 0; read answers the bytes copied, 0 at the end, -1 on failure.
    static unsigned StreamOpenCallback(const char* name, void** handle);
    static void StreamCloseCallback(void* handle);
    // Origin 0 from the start, 1 from the position, 2 back from the end; the new position, kept
    // within the file.
    static int StreamSeekCallback(void* handle, int offset, int origin);
    static int StreamReadCallback(void* handle, void* buffer, unsigned size);
    static long StreamTellCallback(void* handle);
};

extern "C"
{
    using CreateSoundSystemFunction = SoundSystem* (*)();
    using DestroySoundSystemFunction = void (*)(SoundSystem** system);
}

} // namespace GAME
