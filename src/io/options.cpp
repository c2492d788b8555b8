/*
 * Holds the settings in one array per value type, with a second set of arrays for the defaults. A
 * single table gives each option its name, type, array index, group and starting value, and
 * reading, saving, resetting and printing all walk the key list built from it. Files are read into
 * either set of arrays, and resetting a group copies defaults over current values before fixed
 * values are laid on top. Saving builds the whole text in memory and then replaces the file in one
 * step.
 */
#include "io/options.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/configfile.h"
#include "io/pathutils.h"
#include "platform/atomicreplace.h"
#include "platform/displaymode.h"
#include "platform/filepermission.h"
#include "render/graphicsengine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace GAME
{

namespace
{

// One row per option. The key's type picks the array and its index the place in it, so the same
// index may occur under different types. The group number is what SetToDefaults selects by.
struct KeySpec
{
    Options::Key key;
    float initial; // numbers and bools; qualities and pairs start at their fill, strings empty
};

constexpr uint32_t kF = Options::kTypeFloat;
constexpr uint32_t kI = Options::kTypeInt;
constexpr uint32_t kP = Options::kTypeInt2;
constexpr uint32_t kB = Options::kTypeBool;
constexpr uint32_t kQ = Options::kTypeQuality;
constexpr uint32_t kS = Options::kTypeString;

// The order in which options are read, saved and printed.
constexpr KeySpec kKeySpecs[] = {
    {{"quickBuy", Options::kQuickBuy, kB, 0}, 1},
    {{"lockItemPickup", Options::kLockItemPickup, kB, 0}, 1},
    {{"mapZoom", Options::kMapZoom, kF, 0}, 0.5f},
    {{"importedCharacters", Options::kImportedCharacters, kB, 0}, 0},
    {{"lockMapRotation", Options::kLockMapRotation, kB, 0}, 0},
    {{"cameraShake", Options::kCameraShake, kB, 0}, 1},
    {{"gore", Options::kGore, kB, 0}, 1},
    {{"questwidgetopen", Options::kQuestWidgetOpen, kB, 0}, 1},
    {{"corpsePersistence", Options::kCorpsePersistence, kF, 0}, 0.5f},
    {{"blood", Options::kBlood, kI, 0}, 1},
    {{"reportStats", Options::kReportStats, kI, 0}, 0},
    {{"targetLock", Options::kTargetLock, kB, 0}, 0},
    {{"inactiveUpdateRate", Options::kInactiveUpdateRate, kF, 0}, 0},
    {{"cloudSaving", Options::kCloudSaving, kB, 0}, 1},
    {{"gamepadSupport", Options::kGamepadSupport, kB, 0}, 1},
    {{"breakingMoveTo", Options::kBreakingMoveTo, kB, 0}, 1},
    {{"classicCasting", Options::kClassicCasting, kB, 0}, 0},
    {{"gamepadTargetLock", Options::kGamepadTargetLock, kB, 0}, 1},
    {{"autoLootRelics", Options::kAutoLootRelics, kB, 0}, 0},
    {{"showMonsterLevelOnRollover", Options::kShowMonsterLevelOnRollover, kB, 1}, 1},
    {{"displayDamage", Options::kDisplayDamage, kB, 1}, 1},
    {{"critMultipliers", Options::kCritMultipliers, kB, 1}, 0},
    {{"targetOutline", Options::kTargetOutline, kB, 1}, 1},
    {{"monsterBars", Options::kMonsterBars, kB, 1}, 1},
    {{"playerBars", Options::kPlayerBars, kB, 1}, 1},
    {{"playerLocalBar", Options::kPlayerLocalBar, kB, 1}, 0},
    {{"petBars", Options::kPetBars, kB, 1}, 0},
    {{"playerHealth", Options::kPlayerHealth, kB, 1}, 1},
    {{"monsterHealth", Options::kMonsterHealth, kB, 1}, 1},
    {{"monsterIcons", Options::kMonsterIcons, kB, 1}, 1},
    {{"monsterBarsUndamaged", Options::kMonsterBarsUndamaged, kB, 1}, 0},
    {{"tutorialTips", Options::kTutorialTips, kB, 1}, 1},
    {{"errorMessages", Options::kErrorMessages, kB, 1}, 1},
    {{"autoItemTooltips", Options::kAutoItemTooltips, kB, 1}, 1},
    {{"extraRollovers", Options::kExtraRollovers, kB, 1}, 1},
    {{"sortConfirmBypass", Options::kSortConfirmBypass, kB, 1}, 0},
    {{"textureQuality", Options::kTextureQuality, kQ, 4}, Options::kQualityMedium},
    {{"shadowQuality", Options::kShadowQuality, kQ, 4}, Options::kQualityMedium},
    {{"shadows", Options::kShadows, kB, 4}, 1},
    {{"weatherQuality", Options::kWeatherQuality, kQ, 4}, Options::kQualityMedium},
    {{"weatherEnabled", Options::kWeatherEnabled, kB, 4}, 1},
    {{"depthOfField", Options::kDepthOfField, kB, 4}, 1},
    {{"softParticles", Options::kSoftParticles, kB, 4}, 1},
    {{"reflectionQuality", Options::kReflectionQuality, kQ, 4}, Options::kQualityMedium},
    {{"detailLevel", Options::kDetailLevel, kQ, 4}, Options::kQualityMedium},
    {{"resolution", Options::kResolution, kP, 4}, 0},
    {{"refreshRate", Options::kRefreshRate, kP, 4}, 0},
    {{"windowPosition", Options::kWindowPosition, kP, 4}, 0},
    {{"antiAliasing", Options::kAntiAliasing, kI, 4}, 1},
    {{"anisotropicFiltering", Options::kAnisotropicFiltering, kI, 4}, 1},
    {{"screenMode", Options::kScreenMode, kI, 4}, 0},
    {{"syncToRefresh", Options::kSyncToRefresh, kB, 4}, 1},
    {{"tripleBuffer", Options::kTripleBuffer, kB, 4}, 0},
    {{"detailObjects", Options::kDetailObjects, kB, 4}, 1},
    {{"advancedEffects", Options::kAdvancedEffects, kB, 4}, 1},
    {{"brightness", Options::kBrightness, kF, 4}, 0.5f},
    {{"contrast", Options::kContrast, kF, 4}, 0.5f},
    {{"gamma", Options::kGamma, kF, 4}, 0.5f},
    {{"fxQuality", Options::kFxQuality, kQ, 4}, Options::kQualityMedium},
    {{"lightingQuality", Options::kLightingQuality, kQ, 4}, Options::kQualityMedium},
    {{"uiScale", Options::kUiScale, kF, 4}, 0.5f},
    {{"device", Options::kDeviceIndex, kI, 4}, 0},
    {{"colorblind", Options::kColorblind, kI, 4}, 0},
    {{"alphatocoverage", Options::kAlphaToCoverage, kB, 4}, 1},
    {{"ambientocclusion", Options::kAmbientOcclusion, kB, 4}, 1},
    {{"deferredrendering", Options::kDeferredRendering, kB, 4}, 0},
    {{"fxaa", Options::kFxaa, kB, 4}, 1},
    {{"masterVolume", Options::kMasterVolume, kF, 5}, 1},
    {{"musicVolume", Options::kMusicVolume, kF, 5}, 1},
    {{"effectsVolume", Options::kEffectsVolume, kF, 5}, 1},
    {{"ambientVolume", Options::kAmbientVolume, kF, 5}, 1},
    {{"dialogVolume", Options::kDialogVolume, kF, 5}, 1},
    {{"rockOn", Options::kRockOn, kB, 5}, 0},
    {{"speakerType", Options::kSpeakerType, kI, 5}, 1},
    {{"soundDevice", Options::kSoundDevice, kI, 5}, 0},
    {{"errorSpeech", Options::kErrorSpeech, kB, 5}, 1},
    {{"captureDevice", Options::kCaptureDevice, kI, 5}, 0},
    {{"micLoopback", Options::kMicLoopback, kB, 5}, 0},
    {{"voiceVolume", Options::kVoiceVolume, kF, 5}, 1},
    {{"voicechatEnabled", Options::kVoicechatEnabled, kB, 5}, 0},
    {{"voicechatPushToTalk", Options::kVoicechatPushToTalk, kB, 5}, 0},
    {{"networkAdapter", Options::kNetworkAdapter, kS, 6}, 0},
    {{"networkMTU", Options::kNetworkMTU, kI, 6}, 1400},
    // On: a game hosted behind a home router is reachable only through the port it maps. Programs
    // that must not look beyond this machine (tests, tools) turn it off.
    {{"UPnPEnable", Options::kUPnPEnable, kB, 6}, 1},
    {{"language", Options::kLanguage, kS, 7}, 0},
    {{"datapath", Options::kDataPath, kS, 7}, 0},
    {{"developer", Options::kDeveloper, kB, 7}, 0},
    {{"forceSingleProcessorMode", Options::kForceSingleProcessorMode, kB, 7}, 0},
    {{"maxResourceThreads", Options::kMaxResourceThreads, kI, 7}, 1},
    {{"skipCompatibilityChecks", Options::kSkipCompatibilityChecks, kB, 7}, 0},
    {{"useArchives", Options::kUseArchives, kB, 7}, 1},
    {{"setupComplete", Options::kSetupComplete, kB, 7}, 0},
};

// Needs both type and index, since an index alone does not identify an option. A pair with no row
// gives "?", so the result can go straight into a log message.
const char* NameOf(uint32_t type, uint32_t index)
{
    for (const KeySpec& spec : kKeySpecs)
    {
        if (spec.key.type == type && spec.key.index == index)
        {
            return spec.key.name;
        }
    }
    return "?";
}

// Index 0 "low" .. 4 "ultra"; anything else is saved as medium.
constexpr const char* kQualityFileText[] = {"low", "medium", "high", "very high", "ultra"};
// Indexed by the quality value like the file texts, so both lists must keep the order of the enum.
// These are for the console only; QualityFromText would not recognize them, as it compares exact
// lower-case words.
constexpr const char* kQualityPrintText[] = {"Low", "Medium", "High", "Very High", "Ultra"};

// The match is exact: "high" is high, while "High" or a misspelled word gives medium. The text
// must not be null, which LoadFromFile checks first.
Options::Quality QualityFromText(const char* text)
{
    const std::string_view value = text;
    if (value == "ultra")
    {
        return Options::kQualityUltra;
    }
    if (value == "very high")
    {
        return Options::kQualityVeryHigh;
    }
    if (value == "high")
    {
        return Options::kQualityHigh;
    }
    if (value == "low")
    {
        return Options::kQualityLow;
    }
    return Options::kQualityMedium;
}

// 1 is the file's way of saying "the default"; the rest is held to what an IPv4 path carries.
int ClampNetworkMTU(int value)
{
    // An integer missing from the file is also read as 1, so a file without networkMTU ends up
    // with 1400 too. Other values are held to the range: 9000 becomes 1500 and 20 becomes 68.
    if (value == 1)
    {
        return 1400;
    }
    return std::clamp(value, 68, 1500);
}

// A 60 Hz display gives {60, 1}. When the rate cannot be read the pair is {0, 0}.
Options::Int2 DisplayRefreshRate()
{
    int hertz = 0;
    if (GetCurrentDisplayRefreshRate(hertz))
    {
        return {hertz, 1};
    }
    return {0, 0};
}

} // namespace

// Fills the defaults first and copies them to the current values, so every slot is set even if no
// row names it. The rows' starting values then go into the current arrays only. The defaults keep
// the plain fill (0.5, 1, medium, true) until LoadDefaults reads a file into them: targetLock
// starts off, yet its default is on.
Options::Options()
{
    std::fill(std::begin(mDefaultFloats), std::end(mDefaultFloats), 0.5f);
    std::fill(std::begin(mDefaultInts), std::end(mDefaultInts), 1);
    std::fill(std::begin(mDefaultQualities), std::end(mDefaultQualities), kQualityMedium);
    std::fill(std::begin(mDefaultBools), std::end(mDefaultBools), true);
    std::copy(std::begin(mDefaultFloats), std::end(mDefaultFloats), mFloats);
    std::copy(std::begin(mDefaultInts), std::end(mDefaultInts), mInts);
    std::copy(std::begin(mDefaultQualities), std::end(mDefaultQualities), mQualities);
    std::copy(std::begin(mDefaultBools), std::end(mDefaultBools), mBools);

    mKeys.reserve(std::size(kKeySpecs));
    for (const KeySpec& spec : kKeySpecs)
    {
        // mKeys keeps the table's order, which fixes the line order of the saved file and of the
        // console print.
        mKeys.push_back(spec.key);
        const uint32_t index = spec.key.index;
        switch (spec.key.type)
        {
        case kTypeFloat:
            mFloats[index] = spec.initial;
            break;
        case kTypeInt:
            mInts[index] = static_cast<int>(spec.initial);
            break;
        case kTypeBool:
            mBools[index] = spec.initial != 0;
            break;
        case kTypeQuality:
            mQualities[index] = static_cast<Quality>(spec.initial);
            break;
        // Pairs and strings have no starting value to take from the row.
        default:
            break;
        }
    }
}

// Touches the current values; the exceptions are a missing refresh rate or developer entry, which
// LoadFromFile also sets in the defaults.
bool Options::Load(const std::string& path)
{
    return LoadFromFile(path, false);
}

// The same file is read twice, once into the defaults and once into the current values. The last
// two calls must come after the reads, because they override what the file said: the language
// becomes "English" even if the file names another. A file that cannot be read is not an error
// here; the values from before stay.
void Options::LoadDefaults(const std::string& path)
{
    LoadFromFile(path, true);
    LoadFromFile(path, false);
    SetLanguageOptionsToSystemDefaults();
    ApplyGraphicsDefaults();
}

// Returns false before any value is touched if the file cannot be read. For an option missing from
// the file, floats, qualities, strings and most bools and pairs keep their value; integers, the
// refresh rate and the developer switch do not.
bool Options::LoadFromFile(const std::string& path, bool intoDefaults)
{
    ConfigFile file;
    if (!file.Initialize(path.c_str()))
    {
        return false;
    }
    float* floats = intoDefaults ? mDefaultFloats : mFloats;
    int* ints = intoDefaults ? mDefaultInts : mInts;
    Int2* pairs = intoDefaults ? mDefaultInt2s : mInt2s;
    Quality* qualities = intoDefaults ? mDefaultQualities : mQualities;
    bool* bools = intoDefaults ? mDefaultBools : mBools;
    std::string* strings = intoDefaults ? mDefaultStrings : mStrings;

    for (const Key& key : mKeys)
    {
        const char* value = file.GetValue(key.name);
        switch (key.type)
        {
        case kTypeFloat:
            if (value != nullptr)
            {
                // atof gives 0 for text that is not a number, and no range is enforced here.
                floats[key.index] = static_cast<float>(std::atof(value));
            }
            break;
        case kTypeInt:
            // An absent integer is 1, not left as it was.
            ints[key.index] = value != nullptr ? std::atoi(value) : 1;
            // Comes after the missing case has been settled, so the 1 put in for an absent entry
            // is turned into the default packet size as well.
            if (key.index == kNetworkMTU)
            {
                ints[key.index] = ClampNetworkMTU(ints[key.index]);
            }
            break;
        case kTypeInt2:
        {
            Int2 pair;
            if (file.GetValueAsInt2(key.name, pair.x, pair.y))
            {
                if (key.index == kResolution)
                {
                    // Each side has its own minimum, so "800 600" becomes 1024 by 720 and "1920
                    // 600" becomes 1920 by 720.
                    pair.x = std::max(pair.x, 1024);
                    pair.y = std::max(pair.y, 720);
                }
                pairs[key.index] = pair;
            }
            else if (key.index == kRefreshRate)
            {
                // Written to both sets whichever one is being loaded, so a later reset of the
                // graphics group brings back the display's own rate.
                mInt2s[kRefreshRate] = mDefaultInt2s[kRefreshRate] = DisplayRefreshRate();
            }
            break;
        }
        case kTypeBool:
            if (value != nullptr)
            {
                // Only the exact word "true", as SaveText writes it, switches an option on; "TRUE"
                // or "1" switches it off.
                bools[key.index] = std::strcmp(value, "true") == 0;
            }
            else if (key.index == kDeveloper)
            {
                // SaveText leaves this line out when the switch is off, so a missing line has to
                // mean off. Keeping the old value would leave it on after loading such a file, and
                // the default starts as true.
                mBools[kDeveloper] = mDefaultBools[kDeveloper] = false;
            }
            break;
        case kTypeQuality:
            if (value != nullptr)
            {
                qualities[key.index] = QualityFromText(value);
            }
            break;
        case kTypeString:
            if (value != nullptr)
            {
                strings[key.index] = value;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

// Writes one "name = value" line per option in a form LoadFromFile reads back. The strings are
// appended directly and not through `line`, so a long path is not cut at the buffer's 512 bytes.
std::string Options::SaveText() const
{
    std::string text;
    char line[512];
    for (const Key& key : mKeys)
    {
        // The developer switch shows up in the file only while it is on.
        if (key.type == kTypeBool && key.index == kDeveloper && !mBools[kDeveloper])
        {
            continue;
        }
        // The name is padded to 25 columns so the equals signs line up: "gore" gets 21 spaces
        // after it. A longer name would not be cut.
        snprintf(line, sizeof line, "%-25s = ", key.name);
        text += line;
        switch (key.type)
        {
        case kTypeFloat:
            // Nine significant digits read back as the same float.
            snprintf(line, sizeof line, "%.9g\n", static_cast<double>(mFloats[key.index]));
            text += line;
            break;
        case kTypeInt:
            snprintf(line, sizeof line, "%d\n", mInts[key.index]);
            text += line;
            break;
        case kTypeInt2:
            snprintf(line, sizeof line, "%d %d\n", mInt2s[key.index].x, mInt2s[key.index].y);
            text += line;
            break;
        case kTypeBool:
            text += mBools[key.index] ? "true\n" : "false\n";
            break;
        case kTypeQuality:
        {
            const int quality = mQualities[key.index];
            // The range is checked before indexing, since the stored number may not be one of the
            // five levels.
            text += quality >= kQualityLow && quality <= kQualityUltra ? kQualityFileText[quality] : "medium";
            text += '\n';
            break;
        }
        case kTypeString:
            // A quote inside is written twice, as the reader takes it; files written before
            // held no quote that read back.
            text += '"';
            // A value a"b is written as "a""b" with its outer quotes.
            for (const char c : mStrings[key.index])
            {
                text += c;
                if (c == '"')
                {
                    text += '"';
                }
            }
            text += "\"\n";
            break;
        default:
            break;
        }
    }
    return text;
}

// A refused value leaves the old one in place, and the caller learns of it only through the log. A
// line break would split the entry in two, and a zero byte would end the value early when it is
// read. The search set is given its length of 3 because its last character is itself a zero byte.
void Options::SetString(StringName name, const std::string& value)
{
    // The file holds one line per option and hands values over as C strings.
    if (value.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
    {
        LogRelease(kLogError,
                   "Options::SetString: option %s refused: a line break or a zero byte cannot be saved",
                   NameOf(kTypeString, name));
        return;
    }
    mStrings[name] = value;
}

// The folder has to exist and the old file be writable before the replacement is tried. A failure
// is logged and not returned, so callers cannot tell that the settings were not saved.
void Options::Save(const std::string& path) const
{
    CreateDirectories(path.c_str());
    MakeFileOwnerWritable(path);
    const std::string text = SaveText();
    std::string error;
    if (!ReplaceFileAtomically(path, text.data(), text.size(), 0, &error))
    {
        LogRelease(kLogError, "Options::Save could not save the settings: %s", error.c_str());
    }
}

// Works in two steps: the group's options are copied from the default arrays, then fixed values
// for that group are set over them. The order matters, since the defaults may come from a file or
// still be the constructor's fill. Nothing is written to disk.
void Options::SetToDefaults(GroupName group)
{
    for (const Key& key : mKeys)
    {
        if (key.group != static_cast<uint32_t>(group))
        {
            continue;
        }
        switch (key.type)
        {
        case kTypeFloat:
            mFloats[key.index] = mDefaultFloats[key.index];
            break;
        case kTypeInt2:
            mInt2s[key.index] = mDefaultInt2s[key.index];
            break;
        case kTypeBool:
            mBools[key.index] = mDefaultBools[key.index];
            break;
        case kTypeQuality:
            mQualities[key.index] = mDefaultQualities[key.index];
            break;
        default:
            // Integers and strings keep what the player chose.
            break;
        }
    }

    // These values win over the copy above. The music volume, for example, ends at 0.6 whatever
    // the default array holds.
    switch (group)
    {
    case kGroupPlay:
        // The language is set here because the loop leaves strings alone, and it changes with this
        // group even though its row belongs to another one.
        SetLanguageOptionsToSystemDefaults();
        mFloats[kCorpsePersistence] = 0.0f;
        mFloats[kInactiveUpdateRate] = 0.0f;
        mBools[kLockMapRotation] = mBools[kTargetLock] = mBools[kClassicCasting] = mBools[kAutoLootRelics] =
            false;
        mBools[kCloudSaving] = mBools[kGamepadTargetLock] = true;
        break;
    case kGroupInterface:
        mBools[kDisplayDamage] = mBools[kErrorMessages] = true;
        mBools[kCritMultipliers] = mBools[kMonsterBarsUndamaged] = mBools[kPlayerLocalBar] =
            mBools[kPetBars] = mBools[kSortConfirmBypass] = false;
        break;
    case kGroupGraphics:
        // The graphics engine gets the last word, after the defaults have been copied.
        ApplyGraphicsDefaults();
        break;
    case kGroupSound:
        mFloats[kMasterVolume] = mFloats[kEffectsVolume] = mFloats[kAmbientVolume] = mFloats[kDialogVolume] =
            mFloats[kVoiceVolume] = 1.0f;
        mFloats[kMusicVolume] = 0.6f;
        // The one integer this method itself sets; the loop above skips integers.
        mInts[kSpeakerType] = 1;
        mBools[kErrorSpeech] = true;
        mBools[kVoicechatEnabled] = mBools[kVoicechatPushToTalk] = false;
        break;
    default:
        break;
    }
}

// Sets "English" without asking the system for its language. Both LoadDefaults and a reset of the
// play group end up here, so either one drops the player's choice of language.
void Options::SetLanguageOptionsToSystemDefaults()
{
    mStrings[kLanguage] = "English";
}

// The graphics engine is handed this object and fills in its own choices. Before the engine or its
// graphics part exists the call does nothing, and the values already loaded or copied stay.
void Options::ApplyGraphicsDefaults()
{
    if (gEngine != nullptr && gEngine->GetGraphicsEngine() != nullptr)
    {
        gEngine->GetGraphicsEngine()->SetOptionsToDefaults(this);
    }
}

// Does nothing without an engine, as the output goes through its log. Floats are rounded to two
// decimals here, so the print is for reading and does not show the exact stored value.
void Options::PrintToConsole() const
{
    if (gEngine == nullptr)
    {
        return;
    }
    gEngine->Log(kLogNormal, "----- Option States ------");
    for (const Key& key : mKeys)
    {
        switch (key.type)
        {
        case kTypeFloat:
            gEngine->Log(kLogNormal, "%s: %.2f", key.name, static_cast<double>(mFloats[key.index]));
            break;
        case kTypeInt:
            gEngine->Log(kLogNormal, "%s: %i", key.name, mInts[key.index]);
            break;
        case kTypeInt2:
            gEngine->Log(kLogNormal, "%s: %i, %i", key.name, mInt2s[key.index].x, mInt2s[key.index].y);
            break;
        case kTypeBool:
            // The format string is picked by the value, and both variants take just the name.
            gEngine->Log(kLogNormal, mBools[key.index] ? "%s: TRUE" : "%s: FALSE", key.name);
            break;
        case kTypeQuality:
        {
            const int quality = mQualities[key.index];
            // A quality outside the five levels prints as an empty text, whereas SaveText writes
            // "medium" for it.
            gEngine->Log(kLogNormal, "%s: %s", key.name,
                         quality >= kQualityLow && quality <= kQualityUltra ? kQualityPrintText[quality]
                                                                            : "");
            break;
        }
        // String options, such as the language and the data path, are not printed.
        default:
            break;
        }
    }
}

} // namespace GAME
