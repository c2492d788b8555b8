/*
 * Passes each block of decoded samples straight on, unbuffered, with the clip's channel count and
 * frequency; a block that arrives while there is no engine or sound manager is dropped.
 */
#include "audio/videoaudiointerface.h"

#include "audio/soundmanager.h"
#include "engine/engine.h"

namespace GAME
{

void VideoAudioInterface::InsertData(const float* samples, int count)
{
    if (SoundManager* sounds = gEngine != nullptr ? gEngine->GetSoundManager() : nullptr)
    {
        sounds->PlayExternalStream(SoundManager::kExtStreamVideo, samples, count, mNumChannels, mFrequency);
    }
}

TheoraAudioInterface* VideoAudioInterfaceFactory::CreateInstance(TheoraVideoClip* clip, int channels,
                                                                 int frequency)
{
    return new VideoAudioInterface(clip, channels, frequency);
}

} // namespace GAME
