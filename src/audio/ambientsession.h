#pragma once
// An ambient soundscape: a looping bed under three kinds of one-shot sounds (frequent, moderate,
// unique), each drawn at random around the listener after a random wait; day and night variants.
#include "audio/sounddescriptor.h"
#include "objects/object.h"

#include <string>
#include <vector>

namespace GAME
{

class AmbientSession : public Object
{
    GAME_RTTI_DECLARE(AmbientSession)

public:
    static constexpr int kMaxSounds = 30;
    static constexpr int kTickMs = 250;
    static constexpr int kLeaveFadeMs = 1000;

    AmbientSession();
    // Fades every sound out and releases them once silent.
    ~AmbientSession() override;
    AmbientSession(const AmbientSession&) = delete;
    AmbientSession& operator=(const AmbientSession&) = delete;

    // Reads the day keys, or the night keys at night when the record enables them.
    void Load(const LoadTable& table) override;
    void SetLevel(float level);
    void Update(int ms);
    void AddStatisticText() const;

    float GetLevel() const { return mLevel; }
    const std::string& GetRecordName() const { return mRecordName; }
    void SetRecordName(const std::string& name) { mRecordName = name; }
    void SetDebug(bool flag) { mDebug = flag; }
    bool GetIsDay() const { return mIsDay; }

private:
    struct Entry
    {
        SoundDescriptor descriptor;
        bool force2d = false;
    };
    struct Kind
    {
        const char* label = "";
        std::vector<Entry> sounds;
        int countdown = 0;
        int minTime = 0;
        int maxTime = 0;
        float volume = 0.0f;
        SoundDescriptor current;
    };
    enum KindIndex
    {
        kFrequent = 0,
        kModerate = 1,
        kUnique = 2,
    };

    void LoadKind(const LoadTable& table, bool night, const char* name, Kind& kind);
    void UpdateLoop();
    void UpdateKind(Kind& kind, int ms, bool rateFirst, bool loadNow);

    bool mDebug = false;
    SoundDescriptor mLoopSound;
    std::string mLoopName;
    Kind mKinds[3];
    float mLoopVolume = 0.0f;
    float mLevel = 0.0f;
    int mTickMs = 0;
    std::string mRecordName;
    bool mIsDay = true;
};

} // namespace GAME
