// The sound manager's diagnostics: the statistics page, the slot list and the log dump.
#include "audio/jukebox.h"
#include "audio/sound.h"
#include "audio/soundmanager.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "ui/debugrendermanager.h"
#include "world/region.h"

#include <algorithm>
#include <map>
#include <span>

namespace GAME
{

namespace
{

constexpr Color kListenerColor(1.0f, 1.0f, 1.0f, 1.0f);
// Looping sounds are drawn in green and one-shots in blue, so a loop that should have ended stands
// out beside the white listener.
constexpr Color kLoopingColor(0.0f, 1.0f, 0.0f, 1.0f);
constexpr Color kOneShotColor(0.0f, 0.0f, 1.0f, 1.0f);
constexpr float kMarkerRadius = 0.25f;
constexpr const char* kSeparator =
    "------------------------------------------------------------------------------";

bool IsStream(const SoundInstance& instance)
{
    // The type is read from the sound itself, so the instance must hold one; SplitSlots tests for
    // that before it asks.
    return instance.sound->GetType() == Sound::kTypeStream;
}

using SlotList = mem::vector<const SoundInstance*>;

// The occupied slots in slot order: the streams, and the other sounds.
void SplitSlots(SoundInstance* const* slots, int count, SlotList& streams, SlotList& others)
{
    for (int i = 0; i < count; ++i)
    {
        // An instance without a sound goes into neither list, so the code that walks the lists can
        // use the sound without a null test. The lists are appended to and not cleared, so callers
        // pass empty ones.
        if (slots[i] != nullptr && slots[i]->sound != nullptr)
        {
            (IsStream(*slots[i]) ? streams : others).push_back(slots[i]);
        }
    }
}

// Minutes and the seconds past them of a time in milliseconds.
int Minutes(int ms)
{
    return ms / 60000;
}
// For 125000 ms this takes 125 whole seconds less 60 * 2, which leaves 5; the part below a second
// is dropped.
int Seconds(int ms)
{
    return ms / 1000 - 60 * Minutes(ms);
}

} // namespace

float SoundManager::GetActualVolume(const SoundInstance& instance) const
{
    const SoundDescriptor& descriptor = instance.descriptor;
    // Worked out from the descriptor and the current levels, not read back from the sound. An
    // unknown volume set has a multiplier of 0, which silences the whole product.
    float volume = BaseMultiplier(descriptor) * descriptor.volume * mPauseLevel;
    if (descriptor.loop && instance.sound->Is3d() && instance.doDistanceCheck)
    {
        // Only three-dimensional loops that no fade has taken are lowered. With a product of 0.4
        // and a falloff help of 0.25 the result is 0.4 * 0.75 = 0.3.
        volume *= 1.0f - descriptor.falloffHelp;
    }
    return volume;
}

float SoundManager::GetSoundDataMegabytes() const
{
    const unsigned bytes = mResourceManager != nullptr ? mResourceManager->GetMemoryUsage() : 0;
    // Divides by 1048576, so 3145728 bytes read as 3.0; without a resource manager the result is
    // 0.
    return float(bytes) * (1.0f / float(1 << 20));
}

void SoundManager::DisplayStats()
{
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    SlotList streams;
    SlotList sounds;
    // The lists point at the live instances in the slots, so no slot may be vacated until the page
    // is finished.
    SplitSlots(mSlots, kMaxConcurrentSounds, streams, sounds);
    const unsigned used = unsigned(streams.size() + sounds.size());
    // Three-dimensional sounds first, each kind in slot order.
    const auto sounds2D = std::stable_partition(
        sounds.begin(), sounds.end(), [](const SoundInstance* sound) { return sound->sound->Is3d(); });

    engine->AddStatisticText("%0.1f MB used for sound data", double(GetSoundDataMegabytes()));
    engine->AddStatisticText("%u / %i sound slots used", used, kMaxConcurrentSounds);
    // A listener without a region has no place to measure from or draw at. The page then says
    // "ears NULL", skips the debug drawing and leaves the three-dimensional sounds in slot order.
    Region* listenerRegion = mEars.GetRegion();
    if (listenerRegion != nullptr)
    {
        const Vec3 ears = mEars.GetWorldPosition();
        engine->AddStatisticText("ears @ %.2f, %.2f, %.2f", double(ears.x), double(ears.y), double(ears.z));
    }
    else
    {
        engine->AddStatisticText("%s", "ears NULL");
    }
    engine->AddStatisticText("%s", kSeparator);
    engine->AddStatisticText("%s", "Jukebox:");
    engine->AddStatisticText("%s", kSeparator);

    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    if (listenerRegion != nullptr)
    {
        // These are coordinates within the region, as the debug renderer takes a region and a
        // position in it; the "ears @" line above gives the world position instead.
        const Vec3& ears = mEars.GetRegionPosition();
        debug->RenderCircleXZ(listenerRegion, ears, kMarkerRadius, kListenerColor);
        debug->RenderLine(listenerRegion, ears, ears + mEarsForward, kListenerColor, nullptr);
        debug->RenderLine(listenerRegion, ears, ears + mEarsUp, kListenerColor, nullptr);
        engine->AddStatisticText("Ears Pos: %f, %f, %f", double(ears.x), double(ears.y), double(ears.z));
        engine->AddStatisticText("Ears Z  : %f, %f, %f", double(mEarsForward.x), double(mEarsForward.y),
                                 double(mEarsForward.z));
        engine->AddStatisticText("Ears Y  : %f, %f, %f", double(mEarsUp.x), double(mEarsUp.y),
                                 double(mEarsUp.z));
    }
    // Asking first keeps the page from reaching for a jukebox that has not been made; the heading
    // above is printed either way.
    if (Singleton<Jukebox>::HasInstantiated())
    {
        Singleton<Jukebox>::Get()->AddStatisticText();
    }

    engine->AddStatisticText("%s", "");
    engine->AddStatisticText("Current Streams: %u", unsigned(streams.size()));
    engine->AddStatisticText("%s", kSeparator);
    for (const SoundInstance* stream : streams)
    {
        // Both times start at 0, so the line prints defined numbers even if GetTime were to leave
        // them alone.
        int first = 0;
        int second = 0;
        stream->sound->GetTime(&first, &second);
        engine->AddStatisticText("%d: %s (%im%is / %im%is) (v%.2f)", stream->playId,
                                 stream->descriptor.GetFileName(), Minutes(first), Seconds(first),
                                 Minutes(second), Seconds(second), double(stream->descriptor.volume));
    }

    engine->AddStatisticText("%s", "");
    engine->AddStatisticText("Current Sound Effects: %u", unsigned(sounds.size()));
    engine->AddStatisticText("%s", kSeparator);
    if (listenerRegion != nullptr)
    {
        // The squared length gives the same order as the length without a square root: distances 3
        // and 4 compare as 9 and 16.
        const auto distance = [this](const SoundInstance* instance)
        { return (mEars - instance->descriptor.position).LengthSquared(); };
        // Sorts only the three-dimensional front part. The boundary from the partition still holds
        // because the list is not resized after it, and sounds at equal distance stay in slot
        // order.
        std::stable_sort(sounds.begin(), sounds2D,
                         [&](const SoundInstance* a, const SoundInstance* b)
                         { return distance(a) < distance(b); });
    }
    for (const SoundInstance* sound : std::span(sounds.begin(), sounds2D))
    {
        const SoundDescriptor& descriptor = sound->descriptor;
        const WorldVec3& position = descriptor.position;
        if (listenerRegion != nullptr)
        {
            const Color& color = descriptor.loop ? kLoopingColor : kOneShotColor;
            debug->RenderCircleXZ(position.GetRegion(), position.GetRegionPosition(), kMarkerRadius, color);
            // The second circle has the falloff as its radius, so the sound's range shows around
            // the small marker at its centre.
            debug->RenderCircleXZ(position.GetRegion(), position.GetRegionPosition(), descriptor.falloff,
                                  color);
            const Vec3 world = position.GetWorldPosition();
            char label[128];
            // Very large coordinates printed with %f can need more than the buffer holds; snprintf
            // then cuts the label at 127 characters and still ends it properly.
            std::snprintf(label, sizeof label, "%d (%f, %f, %f)", sound->playId, double(world.x),
                          double(world.y), double(world.z));
            debug->RenderText(label, position.GetRegion(), position.GetRegionPosition(), color);
        }
        // The falloff help is printed for loops alone, since GetActualVolume does not apply it to
        // one-shots.
        if (descriptor.loop)
        {
            engine->AddStatisticText("<3D> %d: %s v(%.2f), av(%0.2f), r(%i), f(%.2f) [L]", sound->playId,
                                     descriptor.GetFileName(), double(descriptor.volume),
                                     double(GetActualVolume(*sound)), descriptor.sampleRate,
                                     double(descriptor.falloffHelp));
        }
        else
        {
            engine->AddStatisticText("<3D> %d: %s v(%.2f), av(%0.2f), r(%i)", sound->playId,
                                     descriptor.GetFileName(), double(descriptor.volume),
                                     double(GetActualVolume(*sound)), descriptor.sampleRate);
        }
        const Vec3& local = position.GetRegionPosition();
        // The coordinates are local to the region named before them and mean little without it. A
        // position with no region prints an empty name, so the null pointer is not followed.
        engine->AddStatisticText("     %s %.1f, %.1f, %.1f",
                                 position.GetRegion() != nullptr ? position.GetRegion()->GetName().c_str()
                                                                 : "",
                                 double(local.x), double(local.y), double(local.z));
    }
    for (const SoundInstance* sound : std::span(sounds2D, sounds.end()))
    {
        const SoundDescriptor& descriptor = sound->descriptor;
        // Both formats take the same arguments in the same order; a change to one needs the same
        // change in the other, as a single argument list serves both.
        engine->AddStatisticText(descriptor.loop ? " 2D  %d: %s v(%.2f), av(%0.2f), r(%i) [L]"
                                                 : " 2D  %d: %s v(%.2f), av(%0.2f), r(%i)",
                                 sound->playId, descriptor.GetFileName(), double(descriptor.volume),
                                 double(GetActualVolume(*sound)), descriptor.sampleRate);
    }

    engine->AddStatisticText("%s", kSeparator);
    engine->AddStatisticText("%u external sound streams", GetNumExternalStreams());
    // In source order, so the page reads the same from frame to frame.
    const std::map<ExtStreamSource, SoundStream*> external(mExternalStreams.begin(), mExternalStreams.end());
    for (const auto& [source, stream] : external)
    {
        engine->AddStatisticText("Source %u, dt=%.2f, %u/%u bytes played", unsigned(source),
                                 stream->GetStreamTime(), stream->GetBytesPlayed(),
                                 stream->GetBytesWritten());
    }
}

void SoundManager::DisplayDebuggingInfo()
{
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    for (int i = 0; i < kMaxConcurrentSounds; ++i)
    {
        // Tests the slot alone and not its sound, so an instance without a sound is listed here
        // although DisplayStats passes over it. The number printed is the slot index, not the play
        // id.
        if (mSlots[i] != nullptr)
        {
            engine->AddStatisticText("%d %s", i, mSlots[i]->descriptor.GetFileName());
        }
    }
}

void SoundManager::Dump()
{
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    SlotList streams;
    SlotList sounds;
    // Unlike the statistics page, this keeps plain slot order, so two- and three-dimensional
    // effects come out mixed.
    SplitSlots(mSlots, kMaxConcurrentSounds, streams, sounds);
    engine->Log(kLogNormal, "%0.1f MB used for sound data", double(GetSoundDataMegabytes()));
    engine->Log(kLogNormal, "%s", "");
    engine->Log(kLogNormal, "Current Streams: %u", unsigned(streams.size()));
    for (const SoundInstance* stream : streams)
    {
        // This is the descriptor's own volume, before the set, master and pause levels that
        // GetActualVolume multiplies in.
        engine->Log(kLogNormal, "%d: %s (v%.2f)", stream->playId, stream->descriptor.GetFileName(),
                    double(stream->descriptor.volume));
    }
    engine->Log(kLogNormal, "%s", "");
    engine->Log(kLogNormal, "Current Sound Effects: %u", unsigned(sounds.size()));
    for (const SoundInstance* sound : sounds)
    {
        const SoundDescriptor& descriptor = sound->descriptor;
        engine->Log(kLogNormal, "%d:%s", sound->playId, descriptor.GetFileName());
        const Region* region = descriptor.position.GetRegion();
        // Only a sound placed in a region gets the detail lines; for others the id and file name
        // are all there is.
        if (region != nullptr)
        {
            engine->Log(kLogNormal, "        -Playing in   : %s", region->GetName().c_str());
            engine->Log(kLogNormal, "        -Volume       : %f", double(descriptor.volume));
            engine->Log(kLogNormal, "        -Falloff Help : %f", double(descriptor.falloffHelp));
            // A 0 here means that a fade has the sound and the distance check leaves it alone.
            engine->Log(kLogNormal, "        -DoDistanceCheck : %i", int(sound->doDistanceCheck));
        }
    }
}

} // namespace GAME
