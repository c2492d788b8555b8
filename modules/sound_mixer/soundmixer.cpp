// The mixer sound system: no device, so output is a buffer. Each Update mixes the time the engine's
// clock moved since the last, as a device would have played it, or the time a test gives by hand.
// Samples are PCM WAVE images read through the engine's RIFF walk; file streams are Ogg Vorbis
// read through the engine's stream callbacks.
#include "audio/riff.h"
#include "audio/sound.h"
#include "audio/soundsystem.h"
#include "engine/core/log.h"
#include "platform/clock.h"
#include "sound_mixer/soundmixercontrol.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

constexpr int kOutputRate = 44100;

SoundMixerControl gControl;

// Lines appended since the module was loaded. A line's number tells whether a reader took it out
// of the log since: the log then holds fewer lines than were appended from it on.
uint64_t gAppended = 0;

// The line a setting (one sound's volume, the listener's place) last recorded, and its number.
struct SettingLine
{
    std::string text;
    uint64_t number = 0;

    bool StillLogged() const { return !text.empty() && gControl.calls.size() >= gAppended - number; }
};

// Appends a line, dropping the older half of the lines once they reach the cap; returns its number.
uint64_t AppendCall(const char* text)
{
    std::vector<std::string>& calls = gControl.calls;
    if (calls.size() >= SoundMixerControl::kMaxCalls)
    {
        calls.erase(calls.begin(),
                    calls.begin() + std::ptrdiff_t(calls.size() - SoundMixerControl::kMaxCalls / 2));
    }
    calls.emplace_back(text);
    return gAppended++;
}

// Formats a call's line ("#serial " for a sound's call, then the arguments) and appends it. With
// a setting, the same line again while the log still holds the one that setting last recorded is
// a frame update and adds nothing: the engine gives a 3D sound's volume every frame, and a log no
// one reads would grow by it for the whole run. A reader that took the log sees the next one.
void RecordLine(SettingLine* setting, int serial, const char* format, va_list args)
{
    if (gControl.noOp)
    {
        return;
    }
    char text[512];
    const int used = serial > 0 ? std::snprintf(text, sizeof text, "#%d ", serial) : 0;
    std::vsnprintf(text + used, sizeof text - size_t(used), format, args);
    if (setting == nullptr)
    {
        AppendCall(text);
    }
    else if (setting->text != text || !setting->StillLogged())
    {
        setting->text = text;
        setting->number = AppendCall(text);
    }
}

void Record(int serial, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Record(int serial, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RecordLine(nullptr, serial, format, args);
    va_end(args);
}

// A call that sets one value: `setting` is the line it last recorded.
void RecordSetting(SettingLine& setting, int serial, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void RecordSetting(SettingLine& setting, int serial, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RecordLine(&setting, serial, format, args);
    va_end(args);
}

// The volume a sound or the master mixes at, as a device holds what it is given: none for what is
// not a number, at most 16 (128 sounds at full scale still sum within the 32-bit accumulator), and no
// less than none. The call log keeps the volume as it was given.
float HeldVolume(float volume)
{
    constexpr float kLoudest = 16.0f;
    return volume > 0.0f ? std::min(volume, kLoudest) : 0.0f;
}

// What every mixer sound adds to the sound base: a serial for the call log, volume and rate, and
// the line each of its settings last recorded.
struct MixState
{
    int serial = 0;
    float volume = 1.0f;
    int rate = kOutputRate;
    SettingLine volumeLine;
    SettingLine rateLine;
    SettingLine positionLine;
    SettingLine falloffLine;
};

uint16_t ReadU16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

class MixSample : public SoundSample
{
public:
    MixSample(bool is3D, int serial) : SoundSample(is3D) { mMix.serial = serial; }

    bool LoadData(const void* image, unsigned size) override
    {
        Record(mMix.serial, "LoadData %u", size);
        if (gControl.failLoadData)
        {
            return false;
        }
        WavFormat format;
        if (!ReadWavFormat(image, size, format))
        {
            return false;
        }
        const unsigned channels = format.channels;
        const unsigned bits = format.bits;
        const unsigned frameBytes = channels * bits / 8;
        const unsigned frames = format.dataSize / frameBytes;
        const uint8_t* bytes = format.data;
        mFrames.resize(size_t(frames) * 2);
        for (unsigned frame = 0; frame < frames; ++frame)
        {
            for (unsigned side = 0; side < 2; ++side)
            {
                const unsigned channel = channels == 2 ? side : 0;
                const uint8_t* at = bytes + size_t(frame) * frameBytes + channel * (bits / 8);
                mFrames[size_t(frame) * 2 + side] =
                    bits == 16 ? int16_t(ReadU16(at)) : int16_t((at[0] - 128) << 8);
            }
        }
        mSourceRate = format.rate;
        return true;
    }

    void Play() override
    {
        Record(mMix.serial, "Play");
        mPosition = 0.0;
        mState = kStatePlaying;
    }
    void Stop() override
    {
        Record(mMix.serial, "Stop");
        mState = kStateFinished;
    }
    void Pause() override
    {
        Record(mMix.serial, "Pause");
        if (mState == kStatePlaying)
        {
            mState = kStatePaused;
        }
    }
    void Resume() override
    {
        Record(mMix.serial, "Resume");
        if (mState == kStatePaused)
        {
            mState = kStatePlaying;
        }
    }
    void SetVolume(float volume) override
    {
        RecordSetting(mMix.volumeLine, mMix.serial, "SetVolume %.3f", volume);
        mMix.volume = HeldVolume(volume);
    }
    void SetPlaybackRate(int rate) override
    {
        RecordSetting(mMix.rateLine, mMix.serial, "SetPlaybackRate %d", rate);
        mMix.rate = rate;
    }
    void Set3dPosition(float x, float y, float z) override
    {
        RecordSetting(mMix.positionLine, mMix.serial, "Set3dPosition %.2f %.2f %.2f", x, y, z);
    }
    void SetFalloffDistances(float minimum, float maximum) override
    {
        RecordSetting(mMix.falloffLine, mMix.serial, "SetFalloffDistances %.2f %.2f", minimum, maximum);
    }
    void GetTime(int* length, int* position) override
    {
        const double frames = double(mFrames.size() / 2);
        if (length != nullptr)
        {
            *length = int(frames * 1000.0 / mSourceRate);
        }
        if (position != nullptr)
        {
            *position = int(mPosition * 1000.0 / mSourceRate);
        }
    }

    // Adds `count` output frames into the accumulator, or with none passes them silently; ends
    // the sound when its data runs out.
    void Mix(int32_t* out, size_t count)
    {
        const size_t frames = mFrames.size() / 2;
        // The rate asked for is the rate the source frames are consumed at.
        const double step = double(mMix.rate) / kOutputRate;
        if (out == nullptr)
        {
            mPosition += step * double(count);
            if (mPosition >= double(frames))
            {
                mState = kStateFinished;
            }
            return;
        }
        const int16_t* source = mFrames.data();
        for (size_t i = 0; i < count; ++i)
        {
            const size_t at = size_t(mPosition);
            if (at >= frames)
            {
                mState = kStateFinished;
                return;
            }
            out[i * 2] += int32_t(source[at * 2] * mMix.volume);
            out[i * 2 + 1] += int32_t(source[at * 2 + 1] * mMix.volume);
            mPosition += step;
        }
    }

private:
    MixState mMix;
    std::vector<int16_t> mFrames;
    unsigned mSourceRate = kOutputRate;
    double mPosition = 0.0;
};

size_t VorbisRead(void* buffer, size_t size, size_t count, void* handle)
{
    const int read = SoundSystem::StreamReadCallback(handle, buffer, unsigned(size * count));
    return read > 0 && size > 0 ? size_t(read) / size : 0;
}

int VorbisSeek(void* handle, ogg_int64_t offset, int origin)
{
    SoundSystem::StreamSeekCallback(handle, int(offset), origin == SEEK_END ? 2 : origin);
    return 0;
}

int VorbisClose(void* handle)
{
    SoundSystem::StreamCloseCallback(handle);
    return 0;
}

long VorbisTell(void* handle)
{
    return SoundSystem::StreamTellCallback(handle);
}

// An Ogg Vorbis file played from the engine's file system as it is mixed.
class MixFileStream : public SoundStream
{
public:
    MixFileStream(int serial, OggVorbis_File* file) : SoundStream(false), mFile(file)
    {
        mMix.serial = serial;
    }
    ~MixFileStream() override
    {
        ov_clear(mFile);
        delete mFile;
    }
    void Play() override
    {
        Record(mMix.serial, "Play");
        ov_raw_seek(mFile, 0);
        mState = kStatePlaying;
    }
    void Stop() override
    {
        Record(mMix.serial, "Stop");
        mState = kStateFinished;
    }
    void Pause() override
    {
        Record(mMix.serial, "Pause");
        if (mState == kStatePlaying)
        {
            mState = kStatePaused;
        }
    }
    void Resume() override
    {
        Record(mMix.serial, "Resume");
        if (mState == kStatePaused)
        {
            mState = kStatePlaying;
        }
    }
    void SetVolume(float volume) override
    {
        RecordSetting(mMix.volumeLine, mMix.serial, "SetVolume %.3f", volume);
        mMix.volume = HeldVolume(volume);
    }

    void Mix(std::vector<int32_t>& out, size_t count)
    {
        const vorbis_info* info = ov_info(mFile, -1);
        const int channels = info != nullptr ? info->channels : 1;
        std::vector<int16_t> pcm(count * size_t(channels));
        size_t filled = 0;
        const size_t wanted = pcm.size() * 2;
        while (filled < wanted)
        {
            int section = 0;
            const long read = ov_read(mFile, reinterpret_cast<char*>(pcm.data()) + filled,
                                      int(wanted - filled), 0, 2, 1, &section);
            if (read <= 0)
            {
                mState = kStateFinished;
                break;
            }
            filled += size_t(read);
        }
        const size_t frames = filled / 2 / size_t(channels);
        for (size_t i = 0; i < frames; ++i)
        {
            const int16_t left = pcm[i * size_t(channels)];
            const int16_t right = channels > 1 ? pcm[i * size_t(channels) + 1] : left;
            out[i * 2] += int32_t(left * mMix.volume);
            out[i * 2 + 1] += int32_t(right * mMix.volume);
        }
    }

private:
    MixState mMix;
    OggVorbis_File* mFile;
};

// A stream the engine feeds itself (video sound, voice): keeps the bytes it was given and plays
// them out in simulated time.
class MixStream : public SoundStream
{
public:
    explicit MixStream(int serial) : SoundStream(false) { mMix.serial = serial; }
    void Play() override
    {
        Record(mMix.serial, "Play");
        mState = kStatePlaying;
    }
    void Stop() override
    {
        Record(mMix.serial, "Stop");
        mState = kStateFinished;
    }
    void Pause() override
    {
        if (mState == kStatePlaying)
        {
            mState = kStatePaused;
        }
    }
    void Resume() override
    {
        if (mState == kStatePaused)
        {
            mState = kStatePlaying;
        }
    }
    void SetVolume(float volume) override
    {
        RecordSetting(mMix.volumeLine, mMix.serial, "SetVolume %.3f", volume);
        mMix.volume = HeldVolume(volume);
    }
    bool StreamData(const uint8_t* bytes, unsigned count, int channels, int rate) override
    {
        return Take(bytes != nullptr ? count : 0, channels, rate, 2);
    }
    bool StreamData(const float* samples, unsigned count, int channels, int rate) override
    {
        return Take(samples != nullptr ? count * 2 : 0, channels, rate, 1);
    }
    // The seconds played since the previous call, by which the video player paces its pictures.
    double GetStreamTime() override
    {
        const unsigned played = mPlayed - mReported;
        mReported = mPlayed;
        return mBytesPerSecond > 0 ? double(played) / mBytesPerSecond : 0.0;
    }
    unsigned GetBytesWritten() override { return mWritten; }
    unsigned GetBytesPlayed() override { return mPlayed; }

    // Plays `frames` output frames of what it was fed.
    void Advance(size_t frames)
    {
        if (mState == kStatePlaying)
        {
            mPlayed = unsigned(std::min<uint64_t>(mWritten, mPlayed + uint64_t(mBytesPerSecond) * frames /
                                                                          uint64_t(kOutputRate)));
            // Played dry: it stops until the engine feeds and starts it again.
            if (mPlayed == mWritten)
            {
                mState = kStateFinished;
            }
        }
    }

private:
    bool Take(unsigned bytes, int channels, int rate, int)
    {
        if (bytes == 0 || channels <= 0 || rate <= 0)
        {
            return false;
        }
        mBytesPerSecond = unsigned(channels * rate * 2);
        mWritten += bytes;
        return true;
    }

    MixState mMix;
    unsigned mWritten = 0;
    unsigned mPlayed = 0;
    unsigned mReported = 0;
    unsigned mBytesPerSecond = 0;
};

class MixSystem : public SoundSystem
{
public:
    ~MixSystem() override { Shutdown(); }

    void GetSoundDeviceNames(std::vector<std::string>& names) override { names.push_back("Mixer output"); }
    void GetCaptureDeviceNames(std::vector<std::string>& names) override { names.push_back("Mixer capture"); }
    bool Initialize(EWindow*, int device, int bits, int rate, int channels) override
    {
        Record(0, "Initialize %d %d %d %d", device, bits, rate, channels);
        mClockStart = Platform::ReadPerformanceCounter();
        mClockFrames = 0;
        return !gControl.failInitialize;
    }
    void InitializeCapture(int device) override { Record(0, "InitializeCapture %d", device); }
    void Update() override
    {
        if (gControl.finishAll)
        {
            gControl.finishAll = false;
            for (Sound* sound : mSounds)
            {
                if (sound->IsPlaying())
                {
                    sound->SetFinished();
                }
            }
        }
        size_t frames = 0;
        size_t silent = 0;
        if (gControl.msPerUpdate == SoundMixerControl::kRealTime)
        {
            TakeClockFrames(frames, silent);
        }
        else
        {
            // Driven by hand: the clock's time meanwhile is not played when the clock takes over.
            mClockStart = Platform::ReadPerformanceCounter();
            mClockFrames = 0;
            frames = size_t(kOutputRate) * size_t(std::max(gControl.msPerUpdate, 0)) / 1000;
        }
        if (gControl.noOp || frames + silent == 0)
        {
            return;
        }
        std::vector<int32_t> block(frames * 2, 0);
        for (Sound* sound : mSounds)
        {
            if (!sound->IsPlaying())
            {
                continue;
            }
            if (MixSample* sample = dynamic_cast<MixSample*>(sound))
            {
                sample->Mix(block.data(), frames);
                if (silent > 0 && sample->IsPlaying())
                {
                    sample->Mix(nullptr, silent);
                }
            }
            else if (MixFileStream* file = dynamic_cast<MixFileStream*>(sound))
            {
                // A file stream is decoded as it is heard: a stall holds it back, as an underrun
                // does a device's.
                file->Mix(block, frames);
            }
            else if (MixStream* stream = dynamic_cast<MixStream*>(sound))
            {
                stream->Advance(frames + silent);
            }
        }
        if (frames == 0)
        {
            return;
        }
        std::vector<int16_t> out(block.size());
        for (size_t i = 0; i < block.size(); ++i)
        {
            out[i] = int16_t(std::clamp(int32_t(block[i] * mMasterVolume), -32768, 32767));
        }
        if (gControl.mixSink)
        {
            gControl.mixSink(out.data(), out.size());
        }
        else
        {
            KeepMixed(out);
        }
    }
    void Shutdown() override
    {
        for (Sound* sound : mSounds)
        {
            delete sound;
            --gControl.liveSounds;
        }
        mSounds.clear();
    }
    bool Has3DSupport() const override { return !gControl.no3DSupport; }
    void SetMasterVolume(float volume) override
    {
        RecordSetting(mMasterVolumeLine, 0, "SetMasterVolume %.3f", volume);
        mMasterVolume = HeldVolume(volume);
    }
    void SetSpeakerType(int type) override { RecordSetting(mSpeakerLine, 0, "SetSpeakerType %d", type); }
    SoundSample* CreateSound(bool threeD) override
    {
        Record(0, "CreateSound %d -> #%d", threeD ? 1 : 0, mNextSerial);
        if (gControl.failCreateSound)
        {
            return nullptr;
        }
        return Keep(new MixSample(threeD, mNextSerial++));
    }
    SoundStream* CreateStream() override
    {
        Record(0, "CreateStream -> #%d", mNextSerial);
        return Keep(new MixStream(mNextSerial++));
    }
    Sound* CreateFileStream(const char* path, bool) override
    {
        Record(0, "CreateFileStream %s -> #%d", path != nullptr ? path : "", mNextSerial);
        if (gControl.failCreateFileStream || path == nullptr)
        {
            return nullptr;
        }
        void* handle = nullptr;
        if (SoundSystem::StreamOpenCallback(path, &handle) == 0)
        {
            LogRelease(kLogError, "Sound mixer: cannot open stream '%s'", path);
            return nullptr;
        }
        OggVorbis_File* file = new OggVorbis_File;
        const ov_callbacks callbacks = {VorbisRead, VorbisSeek, VorbisClose, VorbisTell};
        if (ov_open_callbacks(handle, file, nullptr, 0, callbacks) != 0)
        {
            // The file is not Ogg Vorbis: it was never taken over, so it is closed here.
            LogRelease(kLogError, "Sound mixer: '%s' is not an Ogg Vorbis stream", path);
            delete file;
            SoundSystem::StreamCloseCallback(handle);
            return nullptr;
        }
        return Keep(new MixFileStream(mNextSerial++, file));
    }
    void ReleaseSound(Sound* sound) override
    {
        auto found = std::find(mSounds.begin(), mSounds.end(), sound);
        if (found == mSounds.end())
        {
            // A sound released twice, or never ours: refused rather than freed again.
            LogRelease(kLogError, "Sound mixer: release of a sound it does not hold");
            Record(0, "ReleaseSound unknown");
            return;
        }
        Record(0, "ReleaseSound");
        mSounds.erase(found);
        delete sound;
        --gControl.liveSounds;
    }
    void SetListenerPosition(float x, float y, float z) override
    {
        RecordSetting(mListenerPositionLine, 0, "SetListenerPosition %.2f %.2f %.2f", x, y, z);
    }
    void SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz) override
    {
        RecordSetting(mListenerOrientationLine, 0, "SetListenerOrientation %.2f %.2f %.2f %.2f %.2f %.2f", fx,
                      fy, fz, ux, uy, uz);
    }
    void SetCaptureEnabled(bool enabled) override
    {
        Record(0, "SetCaptureEnabled %d", enabled ? 1 : 0);
        mCapturing = enabled;
    }
    // Twenty milliseconds of an 8000 Hz sixteen-bit ramp while capture is on.
    unsigned int GetCapturedAudioData(unsigned char* buffer) override
    {
        constexpr unsigned kBytes = 320;
        if (!mCapturing || buffer == nullptr)
        {
            return 0;
        }
        for (unsigned i = 0; i < kBytes; i += 2)
        {
            const uint16_t value = uint16_t(mCaptureSample++ * 64);
            buffer[i] = uint8_t(value & 0xFF);
            buffer[i + 1] = uint8_t(value >> 8);
        }
        return kBytes;
    }

private:
    // The output frames the clock moved through since the last Update: those heard, and those
    // past kMaxRealTimeMs of them that pass silently. Counted from the clock's reading at start,
    // so no fraction of a frame is lost from one Update to the next.
    void TakeClockFrames(size_t& heard, size_t& silent)
    {
        const int64_t elapsed = std::max<int64_t>(Platform::ReadPerformanceCounter() - mClockStart, 0);
        const uint64_t due = uint64_t(elapsed) / uint64_t(Platform::kPerformanceFrequency) * kOutputRate +
                             uint64_t(elapsed) % uint64_t(Platform::kPerformanceFrequency) * kOutputRate /
                                 uint64_t(Platform::kPerformanceFrequency);
        const uint64_t moved = due > mClockFrames ? due - mClockFrames : 0;
        mClockFrames = std::max(due, mClockFrames);
        constexpr uint64_t kMostHeard = uint64_t(kOutputRate) * SoundMixerControl::kMaxRealTimeMs / 1000;
        heard = size_t(std::min(moved, kMostHeard));
        silent = size_t(moved - heard);
    }

    // Appends to the kept mix, giving up its older half once it reaches its bound.
    static void KeepMixed(const std::vector<int16_t>& out)
    {
        std::vector<int16_t>& mixed = gControl.mixed;
        if (mixed.size() + out.size() > SoundMixerControl::kMaxMixed)
        {
            const size_t keep = std::min(mixed.size(), SoundMixerControl::kMaxMixed / 2);
            mixed.erase(mixed.begin(), mixed.begin() + std::ptrdiff_t(mixed.size() - keep));
        }
        const size_t room =
            SoundMixerControl::kMaxMixed - std::min(mixed.size(), SoundMixerControl::kMaxMixed);
        const size_t taken = std::min(out.size(), room);
        mixed.insert(mixed.end(), out.end() - std::ptrdiff_t(taken), out.end());
    }

    template <class T> T* Keep(T* sound)
    {
        mSounds.push_back(sound);
        ++gControl.liveSounds;
        return sound;
    }

    std::vector<Sound*> mSounds;
    // The clock's reading the real-time mix counts from, and the output frames counted since.
    int64_t mClockStart = Platform::ReadPerformanceCounter();
    uint64_t mClockFrames = 0;
    int mNextSerial = 1;
    float mMasterVolume = 1.0f;
    bool mCapturing = false;
    unsigned mCaptureSample = 0;
    SettingLine mMasterVolumeLine;
    SettingLine mSpeakerLine;
    SettingLine mListenerPositionLine;
    SettingLine mListenerOrientationLine;
};

} // namespace
} // namespace GAME

extern "C"
{
    __attribute__((visibility("default"))) GAME::SoundSystem* CreateSoundSystem()
    {
        return new GAME::MixSystem();
    }

    __attribute__((visibility("default"))) void DestroySoundSystem(GAME::SoundSystem** system)
    {
        if (system != nullptr)
        {
            delete *system;
            *system = nullptr;
        }
    }

    __attribute__((visibility("default"))) GAME::SoundMixerControl* GetSoundMixerControl()
    {
        return &GAME::gControl;
    }
}
