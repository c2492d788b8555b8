#pragma once
// How everything names a sound: the handle the sound manager gave it, its file's resource (or the
// name of a streamed file) and how it should play.
#include "engine/worldvec3.h"
#include "io/resourceloader.h"

#include <cstdint>
#include <string>

namespace GAME
{

class SoundResource;

enum VolumeSet : int32_t
{
    kVolumeSetEffects = 0,
    kVolumeSetAmbient = 1,
    kVolumeSetMusic = 2,
    kVolumeSetDialog = 3,
    kVolumeSetVoice = 4,
    kVolumeSetMaster = 5,
};

struct SoundDescriptor
{
    // The manager's handle; -1 when nothing is loaded. Every instance played from it carries it.
    int id = -1;
    // Streams are named here; other sounds by their resource.
    std::string fileName;
    SoundResource* resource = nullptr;
    // Plays on at full level while the manager is paused, and the manager leaves it alone.
    bool pauseHack = false;
    float volume = 0.8f;
    int sampleRate = 44100;
    bool loop = false;
    // The module's minimum distance; its maximum is always 100.
    float falloff = 5.5f;
    bool stream = false;
    WorldVec3 position;
    VolumeSet volumeSet = kVolumeSetEffects;
    // 0 full .. 1 silent, from the manager's distance check.
    float falloffHelp = 0.0f;

    // Restores how it plays; keeps what names it (id, file name, stream flag) and where. The
    // resource is forgotten, not released.
    void SetDefault();
    // The resource's file name, else the stream's.
    const char* GetFileName() const;
    // Queues the resource on the engine's loader; nothing without one.
    void PreLoad(ResourcePriority priority) const;
};

} // namespace GAME
