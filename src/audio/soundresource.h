#pragma once
// A sound file's bytes (a RIFF WAVE or an Ogg image), shared through the sound resource manager
// and counted against its memory.
#include "io/fileresource.h"

namespace GAME
{

class SoundResource : public FileBytesResource
{
public:
    SoundResource(BaseResourceManager* manager, const std::string& fileName);

    // Refuses (not initialised) an empty image and one that is neither RIFF nor Ogg.
    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void InitializeDefault() override { Destroy(); }

    // The file image, null when there is none; with `ensure` it is loaded first when needed.
    const void* GetSoundImage(bool ensure) const;
    unsigned GetDataSize() const;
    unsigned GetSystemMemoryUsage() const override;
};

} // namespace GAME
