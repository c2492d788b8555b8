#pragma once
// Tags to the player's text: the languages (English built in, community packs as ZIP files in
// the "localization" folder), the tag files of the chosen language, mod strings over them, and
// final strings with typed parameters.
//
// A tag file is UTF-8 text (an optional byte-order mark first) of "tag=text" lines, read with
// the text parser's line rules (comments, directives, blank lines skipped); '#' starts a comment
// line; '{' and '}' are dropped from texts. A pack holds "language.def" ("key=value" lines:
// language, version, fonts, separators, locale, wordmode) and tag files named like the English ones.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "io/internalparam.h"
#include "platform/locale.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace GAME
{

class ZipArchive;

using Language = unsigned int;

struct LanguageInfo
{
    std::string name;
    std::string code;         // tag files come from the source "Text_" + code
    std::string portableName; // the language's key in portable text tables
    std::string languageTag;  // the tag of the language's display name
    std::string specialFontFile;
    std::string specialFontFolder;
    std::string communityLocalizationFile; // the pack's full path; empty for the built-in language
    std::wstring sentenceSeparators = L".?!";
    bool wordMode = true;
    bool hasDialogForLanguage = false;
    LocaleHandle locale = nullptr;
};

// One argument of a localized text, with its kind, so a translated text can never make the
// engine read an argument of another type than the caller gave.
struct LocalizationArg
{
    enum Kind
    {
        kNone,
        kTag,   // const char*: '%s', '%S', '%a', '%A'
        kInt,   // '%d'
        kFloat, // '%g', '%f'
        kText,  // const wchar_t*: '%t'
    };

    LocalizationArg() = default;
    LocalizationArg(const char* value) : kind(kTag), tag(value) {}
    LocalizationArg(const std::string& value) : kind(kTag), tag(value.c_str()) {}
    LocalizationArg(const wchar_t* value) : kind(kText), text(value) {}
    LocalizationArg(const std::wstring& value) : kind(kText), text(value.c_str()) {}
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    LocalizationArg(T value) : kind(kInt), intValue(static_cast<int>(value))
    {
    }
    template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    LocalizationArg(T value) : kind(kFloat), floatValue(static_cast<double>(value))
    {
    }

    Kind kind = kNone;
    const char* tag = nullptr;
    const wchar_t* text = nullptr;
    int intValue = 0;
    double floatValue = 0.0;
};

class LocalizationManager
{
public:
    static constexpr int kMaxPlaceholders = 32;

    // The engine's one manager, made on first use.
    static LocalizationManager& Instance();
    static CriticalSection criticalSection;

    LocalizationManager();
    ~LocalizationManager();
    LocalizationManager(const LocalizationManager&) = delete;
    LocalizationManager& operator=(const LocalizationManager&) = delete;

    // Loads the language's tags; on the first call also finds the languages (the packs in the
    // current directory's "localization" folder).
    virtual void Load(const char* language);
    // The current language's tags as mod strings, consulted before the main tags.
    virtual void LoadModStrings();
    // One "tag=text" line into the override (modStrings) or the main table.
    virtual void AddTagToMap(const char* line, const char* fileName, bool modStrings);
    // Every line of a tag file's bytes (a leading byte-order mark skipped) through AddTagToMap.
    void AddTagFile(const char* data, size_t length, const std::string& fileName, bool modStrings);
    void ReloadLanguage(const char* language);
    void LoadTags(bool modStrings);
    void ClearTagMap();
    void InitializeBuiltinLanguages();
    // Adds a record for every valid pack "*.zip" in the folder, in name order.
    void InitializeCommunityLanguages(const std::string& folder);
    void InitializeCommunityLanguage(const std::string& zipPath);
    void ReloadCommunityLanguages();
    static bool IsConsoleTagsFilename(const std::string& name);
    // The entry of a pack that holds the file `name`: "quolm/" + name with the second expansion
    // loaded, else "tebrin/" + name with the first, when the pack has it; else the name itself.
    static std::string GetPackEntryName(const ZipArchive& zip, const std::string& name);

    // The tag's text: mod strings first; a missing tag gives "Tag not found: " and the tag (or the
    // bare tag with tag errors off).
    std::wstring GetText(const char* tag);
    bool TagFoundInMap(const char* tag);
    void ShowTagErrors(bool show);

    // The final text of the tag with its arguments bound to the placeholders. The pointer stays
    // valid until this thread localizes again.
    template <class... Args> const wchar_t* Localize(const char* tag, const Args&... args)
    {
        const LocalizationArg list[] = {LocalizationArg(args)..., LocalizationArg()};
        return LocalizeList(tag, list, sizeof...(Args));
    }
    const wchar_t* LocalizeList(const char* tag, const LocalizationArg* args, size_t count);
    // Placeholders stay as written, and so does a leading '$'.
    const wchar_t* LocalizeWithoutParams(const char* tag);
    template <class... Args> std::wstring LocalizeStripColorTags(const char* tag, const Args&... args)
    {
        std::wstring out;
        LocalizerFormatStrip(Localize(tag, args...), out);
        return out;
    }
    // Appends `in` without '{', '}', '^' and the character after each '^'.
    static void LocalizerFormatStrip(const std::wstring& in, std::wstring& out);

    // Parameters and final strings.
    void FindParamTypes(int& maxIndex, std::wstring& text);
    bool IsSymbolRecognized(wchar_t symbol);
    static bool CanBeToken(wchar_t c);
    void ClearParamBanks();
    // The parameter bound to an argument number (tags, texts and time units), or null.
    InternalParam* GetInternalParam(unsigned argumentNumber);
    // Assembles the text with placeholders 0..maxIndex replaced (none with -1).
    const wchar_t* BuildFinalString(int maxIndex, const std::wstring& text, int format);
    // Picks the "[ms]" or "[fs]" variants of a text.
    static std::wstring GenderizeText(bool masculine, const std::wstring& text, bool wholeText);

    // Languages.
    int GetNumLanguages() const { return static_cast<int>(mLanguages.size()); }
    bool IsLanguageSupported(int n) const { return n >= 0 && n < GetNumLanguages(); }
    bool IsLanguageAvailable(const char* name, unsigned& index) const;
    int GetSupportedLanguageNumber(const char* name) const;
    const char* GetLanguageName(Language language) const;
    const char* GetLanguageString(int language) const;
    const char* GetPortableLanguageName(Language language) const;
    std::string GetLanguageTag(int language) const;
    // The name of the first language whose localized display name equals the text.
    const char* GetLanguageString(const std::wstring& displayName);
    Language GetCurrentLanguage() const { return mCurrentLanguage; }
    bool IsEnglish() const { return mCurrentLanguageName == "English"; }
    // Whether the last requested language was missing; reading clears it.
    bool LanguageFailedToLoad();
    const std::vector<LanguageInfo>& GetLanguages() const { return mLanguages; }

    // Of the current language.
    const std::string& GetSpecialFontFile() const { return Current().specialFontFile; }
    const std::string& GetSpecialFontFolder() const { return Current().specialFontFolder; }
    const std::string& GetCommunityLocalizationFile() const { return Current().communityLocalizationFile; }
    const std::wstring& GetSentenceSeperators() const { return Current().sentenceSeparators; }
    bool GetWordMode() const { return Current().wordMode; }
    bool HasDialogForLanguage() const { return Current().hasDialogForLanguage; }
    LocaleHandle GetLocale() const;
    static const wchar_t* GetFlagTextureName(int language);

    // Windows-1252 conversions; the buffer forms always end the output within the buffer.
    static wchar_t* ToWChar(const char* in, wchar_t* out, unsigned outCount);
    static std::wstring ToWChar(const std::string& in);
    static char* ToChar(const wchar_t* in, char* out, unsigned outSize);
    static std::string ToChar(const std::wstring& in);
    static bool GetFormattedTime(wchar_t* out, unsigned count);

private:
    using TagMap = std::unordered_map<std::string, std::wstring>;

    const LanguageInfo& Current() const;

    std::string mCurrentLanguageName;
    Language mCurrentLanguage = 0;
    TagMap mMainTags;
    TagMap mOverrideTags;
    std::unordered_map<wchar_t, InternalParamBank*> mBanks;
    bool mShowTagErrors = true;
    mem::vector<InternalParam*> mReorderList;
    InternalParam* mPlaceholders[kMaxPlaceholders] = {};
    int mPlaceholderCount = 0;
    InternalParam* mArguments[kMaxPlaceholders] = {};
    std::vector<LanguageInfo> mLanguages;
    std::wstring mSecondText;
    std::wstring mSecondsText;
    bool mLanguageFailedToLoad = false;
};

} // namespace GAME
