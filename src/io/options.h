#pragma once
// The player's settings: every named option with its type, group, current and default value,
// read from and written to "key = value" text files.
#include "engine/core/containers.h"

#include <cstdint>
#include <string>

namespace GAME
{

class Options
{
public:
    enum FloatName
    {
        kMasterVolume = 0,
        kMusicVolume = 1,
        kEffectsVolume = 2,
        kAmbientVolume = 3,
        kDialogVolume = 4,
        kMapZoom = 5,
        kBrightness = 6,
        kContrast = 7,
        kGamma = 8,
        kCorpsePersistence = 9,
        kInactiveUpdateRate = 10,
        kUiScale = 11,
        kVoiceVolume = 12,
        kNumFloats = 13,
    };
    enum IntName
    {
        kNetworkMTU = 0,
        kAntiAliasing = 1,
        kAnisotropicFiltering = 2,
        kMaxResourceThreads = 3,
        kBlood = 4,
        kScreenMode = 5,
        kReportStats = 6,
        kDeviceIndex = 7,
        kColorblind = 8,
        kSpeakerType = 9,
        kSoundDevice = 10,
        kCaptureDevice = 11,
        kNumInts = 12,
    };
    enum Int2Name
    {
        kResolution = 0,
        kWindowPosition = 1,
        kRefreshRate = 2,
        kNumInt2s = 3,
    };
    enum QualityName
    {
        kTextureQuality = 0,
        kShadowQuality = 1,
        kDetailLevel = 2,
        kReflectionQuality = 3,
        kWeatherQuality = 4,
        kFxQuality = 5,
        kLightingQuality = 6,
        kNumQualities = 7,
    };
    enum BoolName
    {
        kQuickBuy = 0,
        kAutoItemTooltips = 1,
        kDisplayDamage = 2,
        kCritMultipliers = 3,
        kExtraRollovers = 4,
        kShowMonsterLevelOnRollover = 5,
        kSyncToRefresh = 6,
        kTripleBuffer = 7,
        kCameraShake = 8,
        kDetailObjects = 9,
        kAdvancedEffects = 10,
        kForceSingleProcessorMode = 11,
        kDeveloper = 12,
        kRockOn = 13,
        kSkipCompatibilityChecks = 14,
        kUseArchives = 15,
        kShadows = 16,
        kLockItemPickup = 17,
        kImportedCharacters = 18,
        kDepthOfField = 19,
        kSoftParticles = 20,
        kWeatherEnabled = 21,
        kTargetOutline = 22,
        kLockMapRotation = 23,
        kGore = 24,
        kQuestWidgetOpen = 25,
        kTutorialTips = 26,
        kTargetLock = 27,
        kUPnPEnable = 28,
        kCloudSaving = 29,
        kAmbientOcclusion = 30,
        kAlphaToCoverage = 31,
        kGamepadSupport = 32,
        kBreakingMoveTo = 33,
        kClassicCasting = 34,
        kSetupComplete = 35,
        kErrorSpeech = 36,
        kErrorMessages = 37,
        kGamepadTargetLock = 38,
        kAutoLootRelics = 39,
        kPlayerBars = 40,
        kPlayerHealth = 41,
        kMonsterBars = 42,
        kMonsterHealth = 43,
        kMonsterIcons = 44,
        kMonsterBarsUndamaged = 45,
        kPlayerLocalBar = 46,
        kPetBars = 47,
        kSortConfirmBypass = 48,
        kMicLoopback = 49,
        kVoicechatEnabled = 50,
        kVoicechatPushToTalk = 51,
        kDeferredRendering = 52,
        kFxaa = 53,
        kNumBools = 54,
    };
    enum StringName
    {
        kLanguage = 0,
        kDataPath = 1,
        kNetworkAdapter = 2,
        kNumStrings = 3,
    };
    enum Quality : int32_t
    {
        kQualityLow = 0,
        kQualityMedium = 1,
        kQualityHigh = 2,
        kQualityVeryHigh = 3,
        kQualityUltra = 4,
    };
    enum Device
    {
        kDeviceDirect3D = 0,
    };
    enum GroupName
    {
        kGroupPlay = 0,
        kGroupInterface = 1,
        kGroupGraphics = 4,
        kGroupSound = 5,
        kGroupNetwork = 6,
        kGroupSystem = 7,
    };
    enum Type
    {
        kTypeFloat = 0,
        kTypeInt = 1,
        kTypeInt2 = 2,
        kTypeBool = 3,
        kTypeQuality = 4,
        kTypeDevice = 5,
        kTypeString = 6,
    };

    struct Int2
    {
        int x = 0;
        int y = 0;
        bool operator==(const Int2&) const = default;
    };

    struct Key
    {
        const char* name;
        uint32_t index; // position in the store of its type, the value of its enumerator
        uint32_t type;
        uint32_t group;
    };

    Options();

    float GetFloat(FloatName name) const { return mFloats[name]; }
    void SetFloat(FloatName name, float value) { mFloats[name] = value; }
    int GetInt(IntName name) const { return mInts[name]; }
    void SetInt(IntName name, int value) { mInts[name] = value; }
    Int2 GetInt2(Int2Name name) const { return mInt2s[name]; }
    void SetInt2(Int2Name name, const Int2& value) { mInt2s[name] = value; }
    Quality GetQuality(QualityName name) const { return mQualities[name]; }
    void SetQuality(QualityName name, Quality value) { mQualities[name] = value; }
    bool GetBool(BoolName name) const { return mBools[name]; }
    void SetBool(BoolName name, bool value) { mBools[name] = value; }
    std::string GetString(StringName name) const { return mStrings[name]; }
    // Refuses, with a line, text holding a line break or a zero byte, which no settings file holds.
    void SetString(StringName name, const std::string& value);
    Device GetDevice() const { return mDevice; }
    void SetDevice(Device device) { mDevice = device; }

    // The current values from a plain disk path; false, with nothing changed, when it cannot be read.
    bool Load(const std::string& path);
    // The defaults file into both value sets, then the system language and the graphics
    // engine's device-dependent values.
    void LoadDefaults(const std::string& path);
    // Writes the current values through an atomic replace, so a failed save keeps the old file;
    // a failure is logged, not returned.
    void Save(const std::string& path) const;
    // The file text Save writes.
    std::string SaveText() const;
    // Copies one group's defaults to its current values, then applies the group's fixed settings.
    void SetToDefaults(GroupName group);
    void SetLanguageOptionsToSystemDefaults();
    // Lists the current values through the engine's uncategorised log.
    void PrintToConsole() const;

    const mem::vector<Key>& GetKeys() const { return mKeys; }

private:
    bool LoadFromFile(const std::string& path, bool intoDefaults);
    void ApplyGraphicsDefaults();

    mem::vector<Key> mKeys;
    float mFloats[kNumFloats];
    float mDefaultFloats[kNumFloats];
    int mInts[kNumInts];
    int mDefaultInts[kNumInts];
    Int2 mInt2s[kNumInt2s];
    Int2 mDefaultInt2s[kNumInt2s];
    Quality mQualities[kNumQualities];
    Quality mDefaultQualities[kNumQualities];
    bool mBools[kNumBools];
    bool mDefaultBools[kNumBools];
    std::string mStrings[kNumStrings];
    std::string mDefaultStrings[kNumStrings];
    Device mDevice = kDeviceDirect3D;
};

} // namespace GAME
