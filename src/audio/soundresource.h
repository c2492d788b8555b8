#pragma once
// A sound file's bytes, counted against its manager's memory. First version: the bytes are kept
// as they are; decoding and playback buffers come with the sound manager's work.
#include "io/resource.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class SoundResource : public Resource
{
public:
    SoundResource(BaseResourceManager* manager, const std::string& fileName);
    ~SoundResource() override;

    // The file's bytes; loads them first when needed.
    const std::vector<uint8_t>& GetBytes() const;

    InitResult Initialize(const std::string& name, const void* data, int length) override;
    void Destroy() override;

private:
    std::vector<uint8_t> mBytes;
};

} // namespace GAME
