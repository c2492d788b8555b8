#pragma once
// A sound file. First version: the file's bytes, counted against its manager's memory; decoding and
// playback buffers come with the sound manager's work.
#include "io/fileresource.h"

namespace GAME
{

class SoundResource : public FileBytesResource
{
public:
    SoundResource(BaseResourceManager* manager, const std::string& fileName);
};

} // namespace GAME
