#pragma once
// A sound manager started on the mixer module over a fresh folder of fixture sounds, with the
// module's call log and mixed buffer at hand.
#include "audio/soundmanager.h"
#include "audio/soundresource.h"
#include "engine/engine.h"
#include "io/options.h"
#include "io/resourceloader.h"
#include "io/resourcetesthelpers.h"
#include "lib/wavwriter.h"
#include "sound_mixer/soundmixercontrol.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace GAME::test
{

class SoundKit
{
public:
    // Mono sixteen-bit 22050 Hz tone of 4410 frames: "sound/hit.wav".
    static std::vector<int16_t> HitSamples() { return MakeTone(4410, 1, 22050, 440.0, 10000); }

    SoundKit()
    {
        mEngine.WriteFile("sound/hit.wav", BuildWav(HitSamples(), 22050, 1));
        mEngine.WriteFile("sound/other.wav", BuildWav(MakeTone(100, 2, 44100, 100.0, 500), 44100, 2));
        UseMixerAtFullVolume(*gEngine->GetOptions());
        gEngine->GetOptions()->SetInt(Options::kSpeakerType, 1);
        EXPECT_TRUE(mWindow.Initialize("Game", 0, 0, 320, 200, nullptr, EWindow::kStyleWindowed, nullptr));
        mModule = LoadModule("soundmixer.dll");
        auto get =
            reinterpret_cast<GetSoundMixerControlFunction>(GetModuleEntry(mModule, "GetSoundMixerControl"));
        EXPECT_NE(get, nullptr);
        mControl = get != nullptr ? get() : &mSpare;
        mControl->Reset();
        // Driven by hand: a test's sounds play only the time it mixes.
        mControl->msPerUpdate = 0;
    }
    ~SoundKit()
    {
        gEngine->SetSoundManager(nullptr);
        delete mManager;
        mControl->Reset();
    }

    // Starts the manager; the call log starts empty after it.
    SoundManager& Start()
    {
        mManager = new SoundManager(&mLoader);
        EXPECT_TRUE(mManager->Initialize(&mWindow, "soundmixer"));
        gEngine->SetSoundManager(mManager);
        mManager->Update(0, nullptr);
        mControl->calls.clear();
        return *mManager;
    }
    SoundDescriptor Loaded(const char* file)
    {
        SoundDescriptor descriptor;
        EXPECT_TRUE(mManager->Load(file, descriptor));
        return descriptor;
    }
    Options& GetOptions() { return *gEngine->GetOptions(); }
    SoundMixerControl& Control() { return *mControl; }
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls;
        calls.swap(mControl->calls);
        return calls;
    }
    ResourceTestEngine& Files() { return mEngine; }
    ResourceLoader& Loader() { return mLoader; }
    WinWindow& Window() { return mWindow; }

private:
    ResourceTestEngine mEngine;
    ResourceLoader mLoader;
    WinWindow mWindow;
    ModuleHandle mModule = nullptr;
    SoundMixerControl mSpare;
    SoundMixerControl* mControl = nullptr;
    SoundManager* mManager = nullptr;
};

// Whether the call log holds exactly this call.
inline bool Has(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

} // namespace GAME::test
