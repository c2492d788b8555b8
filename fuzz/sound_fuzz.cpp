// Sound images over any bytes: the resource's check, the RIFF walk and the mixer module's WAVE
// reader (the module is loaded from the engine's module folder).
#include "audio/riff.h"
#include "audio/sound.h"
#include "audio/soundresource.h"
#include "audio/soundsystem.h"
#include "platform/module.h"

#include <cstddef>
#include <cstdint>

namespace
{

GAME::SoundSystem* MixerSystem()
{
    static GAME::SoundSystem* system = []
    {
        GAME::ModuleHandle module = GAME::LoadModule("soundmixer.dll");
        auto create = reinterpret_cast<GAME::CreateSoundSystemFunction>(
            GAME::GetModuleEntry(module, "CreateSoundSystem"));
        return create != nullptr ? create() : nullptr;
    }();
    return system;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned length = static_cast<unsigned>(size);
    GAME::SoundResource resource(nullptr, "fuzz.wav");
    resource.Initialize("fuzz.wav", data, static_cast<int>(length));

    unsigned offset = 0;
    unsigned chunkSize = 0;
    GAME::RIFFGetChunk(data, length, GAME::MakeChunkId("LIST"), offset, chunkSize);
    unsigned dataSize = 0;
    GAME::RIFFGetWAVData(data, length, dataSize);

    if (GAME::SoundSystem* system = MixerSystem())
    {
        GAME::SoundSample* sample = system->CreateSound(false);
        if (sample != nullptr)
        {
            sample->LoadData(data, length);
            system->ReleaseSound(sample);
        }
    }
    return 0;
}
