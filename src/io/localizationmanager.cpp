/*
 * Turns tag names into text of the chosen language. Load builds the language list once, the
 * built-in English first and then the packs found in the localization folder, and goes on through
 * ReloadLanguage to LoadTags, which hands each text file line by line to AddTagToMap. The lines
 * land in one of two tables: the main one for the game's own text, and an override table filled by
 * LoadModStrings, which lookups ask first. Until a load has run, a lookup can only give the tag's
 * own name back. Both tables are read and changed under one shared lock, which the narrow and wide
 * text conversions at the end take as well.
 */
#include "io/localizationmanager.h"

#include "engine/core/log.h"
#include "engine/core/widetext.h"
#include "engine/engine.h"
#include "io/basictextparser.h"
#include "io/filesystem.h"
#include "io/ziparchive.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

namespace GAME
{

// The same thread takes this lock again while it holds it: Load keeps it throughout, and
// ClearTagMap, AddTagToMap and GetText lock it once more beneath. It must therefore stay a lock
// that its owner can re-enter.
CriticalSection LocalizationManager::criticalSection;

namespace
{

// Counted in UTF-16 units by Utf16Length, so a character outside the basic plane costs two. A
// longer text is stored as empty, not cut.
constexpr size_t kMaxTagTextUnits = 8191;
// Limits the tag name that GetText returns for an unknown tag; the "Tag not found: " prefix is
// added after the cut and does not count.
constexpr size_t kMaxMissingTagUnits = 510;
constexpr size_t kMaxSeparatorUnits = 127;
constexpr const char* kVersionPrefixSource = "v1.1.9.3 (x64)";
constexpr size_t kVersionPrefixLength = 6;
// The error code the conversion reports when a text does not fit its buffer.
constexpr int kInsufficientBuffer = 122;

// Case matters: 's' and 'S' have separate banks. A letter may stand here only once, since the
// constructor would overwrite the first bank's pointer and leak it.
constexpr wchar_t kBankLetters[] = {L's', L'S', L'f', L'g', L'd', L'a', L'A', L't', L'z'};

// Reports go to the uncategorised log as the engine has always sent them; those about outside
// text (tag files and packs) also reach the log files.
void Report(LogPriority priority, bool outsideText, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A message is cut at 1023 characters. The finished text is passed on as an argument to "%s",
// because it may quote tag file lines whose percent signs must not be read as format directives.
void Report(LogPriority priority, bool outsideText, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (gEngine != nullptr)
    {
        gEngine->Log(priority, "%s", text);
    }
    if (outsideText)
    {
        LogRelease(priority, "%s", text);
    }
}

// What a pack's "fonts" value selects. The first field is the value to match, and must be lower
// case because the value is lowered before the comparison.
struct FontEntry
{
    const char* fonts;
    // Empty where the language has no font file of its own; the pack's font file name is then set
    // to empty too.
    const char* fontFile;
    // Used only when the pack has not already named a locale.
    const char* localeName;
};

constexpr FontEntry kFonts[] = {
    {"bg", "", "bulgarian"},
    {"cs", "", "czech"},
    {"de", "", "german"},
    {"el", "", "greek"},
    {"es", "", "spanish"},
    {"fr", "", "french"},
    {"hu", "", "hungarian"},
    {"it", "", "italian"},
    {"nl", "", "dutch"},
    {"pl", "", "polish"},
    {"pt", "", "portuguese"},
    {"ru", "", "russian"},
    {"sk", "", "slovak"},
    {"tr", "", "turkish"},
    {"ko", "korean.fnt", "korean"},
    {"zh", "chinese.fnt", "chinese"},
    {"ja", "japanese.fnt", "japanese"},
    {"vi", "vietnamese.fnt", "vietnamese"},
    {"th", "thai.fnt", "thai"},
    {"tt", "testing.fnt", "english"},
};

// Touches A to Z alone, whatever the C locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

bool HasByteOrderMark(const char* data, size_t length)
{
    // The length test comes first so that a file shorter than three bytes is not read past its
    // end. The casts are needed where char is signed: 0xEF would otherwise compare as a negative
    // number and not match.
    return length >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
           static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF;
}

// The file name after its first '/', the whole name when it has none.
std::string AfterFirstSlash(const std::string& name)
{
    // Only the first folder is dropped: "a/b/c.txt" gives "b/c.txt".
    const size_t slash = name.find('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// An empty result stands for every failure alike: no such entry, an entry of size zero, one above
// the size limit, or a short read. The limit is checked before the buffer is made, so a huge
// declared size allocates nothing.
std::vector<char> ReadPackEntry(ZipArchive& zip, const std::string& name)
{
    const ZipArchive::Entry* entry = zip.FindEntry(name);
    if (entry == nullptr || entry->mUncompressedSize == 0 ||
        entry->mUncompressedSize > ZipArchive::kMaxEntrySize)
    {
        return {};
    }
    std::vector<char> data(entry->mUncompressedSize);
    if (zip.ReadFile(name, data.data(), static_cast<unsigned>(data.size())) != data.size())
    {
        return {};
    }
    return data;
}

} // namespace

LocalizationManager& LocalizationManager::Instance()
{
    // Built on the first call; the language guarantees that threads arriving together wait for
    // that one construction.
    static LocalizationManager instance;
    return instance;
}

LocalizationManager::LocalizationManager()
{
    CriticalSectionLock lock(criticalSection);
    for (wchar_t letter : kBankLetters)
    {
        // The map holds plain pointers and this object owns them; the destructor deletes each one.
        mBanks[letter] = new InternalParamBank(letter, this);
    }
}

LocalizationManager::~LocalizationManager()
{
    CriticalSectionLock lock(criticalSection);
    for (auto& bank : mBanks)
    {
        delete bank.second;
    }
    mBanks.clear();
}

// ---- loading

void LocalizationManager::Load(const char* language)
{
    CriticalSectionLock lock(criticalSection);
    mCurrentLanguageName = language != nullptr ? language : "";
    mMainTags.clear();
    mOverrideTags.clear();
    // The list is built by the first call only. Later calls just switch language;
    // ReloadCommunityLanguages is the way to look for packs again.
    if (mLanguages.empty())
    {
        InitializeBuiltinLanguages();
        char directory[4096];
        std::string folder = getcwd(directory, sizeof directory) != nullptr ? directory : ".";
        // Stops at one character so that the root folder "/" is not reduced to an empty path.
        while (folder.size() > 1 && folder.back() == '/')
        {
            folder.pop_back();
        }
        InitializeCommunityLanguages(folder + "/localization");
    }
    ReloadLanguage(mCurrentLanguageName.c_str());
    // Must follow ReloadLanguage, as both texts come from the tags it has just loaded.
    mSecondText = BuildFinalString(-1, GetText("tagSecond"), kFormatNone);
    mSecondsText = BuildFinalString(-1, GetText("tagSeconds"), kFormatNone);
}

void LocalizationManager::ReloadLanguage(const char* language)
{
    // Load passes the characters of mCurrentLanguageName itself, so the argument is copied before
    // that member is assigned.
    const std::string name = language != nullptr ? language : "";
    mCurrentLanguageName = name;
    const std::string wanted = name == "English (US)" ? "English" : name;
    unsigned index = 0;
    // For an unknown name index comes back as 0, so the first language is loaded instead and the
    // failure is kept for LanguageFailedToLoad. mCurrentLanguageName still holds the name that was
    // asked for.
    if (!IsLanguageAvailable(wanted.c_str(), index))
    {
        mLanguageFailedToLoad = true;
    }
    mCurrentLanguage = index;
    // This clears the override table as well, so mod strings have to be loaded again after a
    // change of language.
    LoadTags(false);
}

void LocalizationManager::LoadModStrings()
{
    LoadTags(true);
}

void LocalizationManager::ClearTagMap()
{
    CriticalSectionLock lock(criticalSection);
    mMainTags.clear();
    mOverrideTags.clear();
}

bool LocalizationManager::IsConsoleTagsFilename(const std::string& name)
{
    return strcasecmp(AfterFirstSlash(name).c_str(), "tags_console.txt") == 0;
}

// The later expansion wins: "quolm/" is preferred to "tebrin/", and that to the plain name. A
// folder counts only if its expansion is loaded and the pack has the file there. The plain name is
// returned unchecked; ReadPackEntry finds out whether it exists.
std::string LocalizationManager::GetPackEntryName(const ZipArchive& zip, const std::string& name)
{
    std::string entry = name;
    if (gEngine != nullptr && gEngine->IsExpansion1Loaded() && zip.FindEntry("tebrin/" + name) != nullptr)
    {
        entry = "tebrin/" + name;
    }
    if (gEngine != nullptr && gEngine->IsExpansion2Loaded() && zip.FindEntry("quolm/" + name) != nullptr)
    {
        entry = "quolm/" + name;
    }
    return entry;
}

void LocalizationManager::AddTagFile(const char* data, size_t length, const std::string& fileName,
                                     bool modStrings)
{
    // Left in place, the three mark bytes would become part of the first tag's name and no lookup
    // would find it.
    if (HasByteOrderMark(data, length))
    {
        data += 3;
        length -= 3;
    }
    BasicTextParser<char> parser(data, static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX)));
    while (!parser.IsAtEnd())
    {
        const std::string line = parser.GetLine();
        if (!line.empty())
        {
            AddTagToMap(line.c_str(), fileName.c_str(), modStrings);
        }
    }
}

void LocalizationManager::LoadTags(bool modStrings)
{
    // Mod strings replace only earlier mod strings; the main table stays as it is beneath them.
    if (modStrings)
    {
        CriticalSectionLock lock(criticalSection);
        mOverrideTags.clear();
    }
    else
    {
        ClearTagMap();
    }
    if (mLanguages.empty())
    {
        return;
    }
    const LanguageInfo language = Current();
    FileSystem* fileSystem = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;

    // An empty pack path marks a language whose text comes from the game's own files, in the
    // folder named after its code: "EN" gives "Text_EN".
    if (language.communityLocalizationFile.empty())
    {
        if (fileSystem == nullptr)
        {
            return;
        }
        mem::vector<std::string> names;
        fileSystem->GetMatchingFiles("Text_" + language.code, "txt", true, names, false);
        for (const std::string& name : names)
        {
            if (IsConsoleTagsFilename(name))
            {
                continue;
            }
            File* file = fileSystem->OpenFile(name.c_str(), kFileModeRead);
            if (file == nullptr)
            {
                Report(kLogError, true, "LocalizationManager::Load could not open file - %s.", name.c_str());
                continue;
            }
            const char* data = static_cast<const char*>(file->Lock());
            if (data == nullptr)
            {
                Report(kLogError, true, "LocalizationManager::Load failed to read file - %s.", name.c_str());
            }
            else
            {
                AddTagFile(data, file->GetLength(), name, modStrings);
            }
            // The tags have been copied into the table by now, so nothing needs the locked bytes
            // any more.
            file->Unlock();
            fileSystem->CloseFile(file);
        }
        return;
    }

    ZipArchive zip;
    if (!zip.Open(language.communityLocalizationFile, true))
    {
        return;
    }
    // A pack translates the English files one for one; what it lacks stays missing.
    mem::vector<std::string> names;
    // The file system supplies only the list of names here. Without one the list stays empty and
    // the pack adds no tags.
    if (fileSystem != nullptr)
    {
        fileSystem->GetMatchingFiles("Text_EN", "txt", true, names, false);
    }
    for (const std::string& name : names)
    {
        if (IsConsoleTagsFilename(name))
        {
            continue;
        }
        // The leading folder is dropped because a pack keeps its files at its root or in an
        // expansion's folder: "Text_EN/a.txt" is looked up as "a.txt".
        const std::string entry = GetPackEntryName(zip, AfterFirstSlash(name));
        const std::vector<char> data = ReadPackEntry(zip, entry);
        if (!data.empty())
        {
            AddTagFile(data.data(), data.size(), entry, modStrings);
        }
    }
    zip.Close();
}

// The line is split at its first '=', so a text may contain more of them: "tagA=x=y" stores "x=y"
// under "tagA". Empty lines and those starting with '#' are ignored.
void LocalizationManager::AddTagToMap(const char* line, const char* fileName, bool modStrings)
{
    CriticalSectionLock lock(criticalSection);
    if (line == nullptr || line[0] == '\0' || line[0] == '#')
    {
        return;
    }
    const std::string text = line;
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
    {
        Report(kLogError, true, "LocalizationManager::Load encountered a line (%s) '=' sign in file %s.",
               line, fileName);
        return;
    }
    TagMap& table = modStrings ? mOverrideTags : mMainTags;
    const std::string tag = text.substr(0, equals);
    // Within one table the first definition stays, so the order of the files decides. The other
    // table is not asked: a mod string may share its tag with a main one, which it then hides.
    if (table.count(tag) != 0)
    {
        Report(kLogWarning, true, "LocalizationManager::Load encountered a duplicate tag: (%s) in file %s.",
               tag.c_str(), fileName);
        return;
    }
    std::string value = text.substr(equals + 1);
    // Braces are dropped from the text but what they enclose stays: "{^y}Hello" is stored as
    // "^yHello".
    value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '{' || c == '}'; }),
                value.end());
    std::wstring wide = Utf8ToWide(value);
    if (Utf16Length(wide) > kMaxTagTextUnits)
    {
        Report(kLogError, true,
               "LocalizationManager::AddTagToMap(): MultiByteToWideChar() failed with error code: %d",
               kInsufficientBuffer);
        // The tag is still stored, with an empty text. It therefore counts as found, GetText
        // returns nothing visible instead of the tag's name, and a later line for it is a
        // duplicate.
        wide.clear();
    }
    table[tag] = std::move(wide);
}

// English has to be the first entry: index 0 is the fallback for unknown names, and
// ReloadCommunityLanguages keeps only that entry.
void LocalizationManager::InitializeBuiltinLanguages()
{
    LanguageInfo english;
    english.name = "English";
    english.code = "EN";
    english.portableName = "enUS";
    english.languageTag = "tagLanguage01";
    english.locale = CreateLocale("");
    mLanguages.push_back(english);
}

void LocalizationManager::InitializeCommunityLanguages(const std::string& folder)
{
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
    {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory))
    {
        const std::string name = entry->d_name;
        // The size test keeps the suffix comparison inside the name and rules out a file called
        // just ".zip".
        if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".zip") == 0)
        {
            names.push_back(name);
        }
    }
    closedir(directory);
    // The system's listing has no order of its own; name order makes the choice between two
    // packs of one language the same on every machine.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        InitializeCommunityLanguage(folder + "/" + name);
    }
}

// Adds a language only if the pack's language.def gives a name and a matching version; the other
// keys are optional. The pack's texts are not read here: its path is remembered, and LoadTags
// opens it again when the language is chosen.
void LocalizationManager::InitializeCommunityLanguage(const std::string& zipPath)
{
    ZipArchive zip;
    if (!zip.Open(zipPath, true))
    {
        return;
    }
    const std::vector<char> definition = ReadPackEntry(zip, "language.def");
    zip.Close();
    if (definition.empty())
    {
        Report(kLogWarning, true, "LocalizationManager: %s has no readable language.def; not added",
               zipPath.c_str());
        return;
    }

    LanguageInfo info;
    std::string version;
    std::string localeName;
    BasicTextParser<char> parser(definition.data(), static_cast<uint32_t>(definition.size()));
    while (!parser.IsAtEnd())
    {
        const std::string line = parser.GetLine();
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
        {
            continue;
        }
        // Keys match in either case, but spaces are not trimmed: "Language=X" is recognised,
        // "language =X" is not.
        const std::string key = ToLowerAscii(line.substr(0, equals));
        const std::string value = line.substr(equals + 1);
        if (key == "language")
        {
            info.name = value;
        }
        else if (key == "version")
        {
            version = value;
        }
        else if (key == "fonts")
        {
            info.specialFontFolder = value;
            const std::string fonts = ToLowerAscii(value);
            for (const FontEntry& font : kFonts)
            {
                if (fonts == font.fonts)
                {
                    info.specialFontFile = font.fontFile;
                    // A locale line wins over the font's locale in either order: if it came first
                    // the name is no longer empty, and if it comes later it overwrites this one.
                    if (localeName.empty())
                    {
                        localeName = font.localeName;
                    }
                    break;
                }
            }
        }
        else if (key == "separators")
        {
            std::wstring separators = Utf8ToWide(value);
            // Longer separator lists than the text code takes keep their first units.
            if (separators.size() > kMaxSeparatorUnits)
            {
                separators.resize(kMaxSeparatorUnits);
            }
            info.sentenceSeparators = separators;
        }
        else if (key == "locale")
        {
            localeName = value;
        }
        else if (key == "wordmode" && value == "false")
        {
            info.wordMode = false;
        }
    }
    if (info.name.empty() ||
        version.compare(0, kVersionPrefixLength, kVersionPrefixSource, kVersionPrefixLength) != 0)
    {
        Report(kLogWarning, true,
               "LocalizationManager: %s names no language or another version (%s); not added",
               zipPath.c_str(), version.c_str());
        return;
    }
    info.communityLocalizationFile = zipPath;
    // With neither a locale line nor a known fonts value the name is empty, the same request the
    // built-in language makes.
    info.locale = CreateLocale(localeName);
    mLanguages.push_back(info);
}

// Rebuilds the list behind its first entry. The tags in memory are not touched, so a changed pack
// shows its new text only after the next ReloadLanguage.
void LocalizationManager::ReloadCommunityLanguages()
{
    if (mLanguages.size() > 1)
    {
        mLanguages.resize(1);
    }
    char directory[4096];
    std::string folder = getcwd(directory, sizeof directory) != nullptr ? directory : ".";
    while (folder.size() > 1 && folder.back() == '/')
    {
        folder.pop_back();
    }
    InitializeCommunityLanguages(folder + "/localization");
    // The new list may be shorter than the old one; an index beyond its end falls back to the
    // first language.
    if (mCurrentLanguage >= mLanguages.size())
    {
        mCurrentLanguage = 0;
    }
}

// ---- lookups

std::wstring LocalizationManager::GetText(const char* tag)
{
    CriticalSectionLock lock(criticalSection);
    if (tag == nullptr)
    {
        return std::wstring();
    }
    // Overrides are asked first, and one with an empty text still hides the main text.
    auto found = mOverrideTags.find(tag);
    if (found != mOverrideTags.end())
    {
        return found->second;
    }
    found = mMainTags.find(tag);
    if (found != mMainTags.end())
    {
        return found->second;
    }
    // An unknown tag yields its own name, so that the gap is visible on screen; TagFoundInMap
    // tells the two cases apart.
    std::wstring name = AnsiToWide(tag);
    if (name.size() > kMaxMissingTagUnits)
    {
        name.resize(kMaxMissingTagUnits);
    }
    return mShowTagErrors ? L"Tag not found: " + name : name;
}

bool LocalizationManager::TagFoundInMap(const char* tag)
{
    CriticalSectionLock lock(criticalSection);
    return tag != nullptr && (mOverrideTags.count(tag) != 0 || mMainTags.count(tag) != 0);
}

void LocalizationManager::ShowTagErrors(bool show)
{
    CriticalSectionLock lock(criticalSection);
    mShowTagErrors = show;
}

const wchar_t* LocalizationManager::LocalizeWithoutParams(const char* tag)
{
    return BuildFinalString(-1, GetText(tag), kFormatNone);
}

// Appends to out without clearing it. From "{^rRed}^" it adds "Red": the braces go, the caret
// takes the 'r' with it, and a caret at the very end just moves the index past the end, which
// stops the loop.
void LocalizationManager::LocalizerFormatStrip(const std::wstring& in, std::wstring& out)
{
    for (size_t i = 0; i < in.size(); ++i)
    {
        const wchar_t c = in[i];
        if (c == L'^')
        {
            // The caret and the colour letter after it go; after "^{" the next character stays.
            ++i;
            continue;
        }
        if (c != L'{' && c != L'}')
        {
            out.push_back(c);
        }
    }
}

// ---- languages

const LanguageInfo& LocalizationManager::Current() const
{
    // Gives callers a valid reference even while the list is empty. Otherwise the reference points
    // into mLanguages and lasts only until that list changes.
    static const LanguageInfo none;
    return mCurrentLanguage < mLanguages.size() ? mLanguages[mCurrentLanguage] : none;
}

LocaleHandle LocalizationManager::GetLocale() const
{
    const LocaleHandle locale = Current().locale;
    return locale != nullptr ? locale : CreateLocale("");
}

// The comparison is exact, including case. The first match wins, so of two packs naming the same
// language the one sorted first is used, and a pack calling itself "English" is hidden by the
// built-in entry. index is always written, 0 when nothing matches or name is null.
bool LocalizationManager::IsLanguageAvailable(const char* name, unsigned& index) const
{
    for (size_t i = 0; name != nullptr && i < mLanguages.size(); ++i)
    {
        if (mLanguages[i].name == name)
        {
            index = static_cast<unsigned>(i);
            return true;
        }
    }
    index = 0;
    return false;
}

// An unknown name gives 0, the same as the first language; use IsLanguageAvailable where the
// difference matters.
int LocalizationManager::GetSupportedLanguageNumber(const char* name) const
{
    unsigned index = 0;
    IsLanguageAvailable(name, index);
    return static_cast<int>(index);
}

const char* LocalizationManager::GetLanguageName(Language language) const
{
    // The pointer belongs to the list entry and must not be kept across ReloadCommunityLanguages.
    return language < mLanguages.size() ? mLanguages[language].name.c_str() : "";
}

const char* LocalizationManager::GetLanguageString(int language) const
{
    return IsLanguageSupported(language) ? mLanguages[language].name.c_str() : "";
}

const char* LocalizationManager::GetPortableLanguageName(Language language) const
{
    return language < mLanguages.size() ? mLanguages[language].portableName.c_str() : "";
}

std::string LocalizationManager::GetLanguageTag(int language) const
{
    return IsLanguageSupported(language) ? mLanguages[language].languageTag : std::string();
}

const char* LocalizationManager::GetLanguageString(const std::wstring& displayName)
{
    // Each language's tag is localized with the tags loaded now, so a display name produced under
    // another language may match nothing and give the first language's name.
    for (const LanguageInfo& language : mLanguages)
    {
        if (displayName == Localize("SimpleStringFormat", language.languageTag))
        {
            return language.name.c_str();
        }
    }
    return mLanguages.empty() ? "" : mLanguages[0].name.c_str();
}

// Reading the flag resets it, so one failed load is reported to one caller only.
bool LocalizationManager::LanguageFailedToLoad()
{
    const bool failed = mLanguageFailedToLoad;
    mLanguageFailedToLoad = false;
    return failed;
}

const wchar_t* LocalizationManager::GetFlagTextureName(int language)
{
    switch (language)
    {
    case 0:
        return L"UI/MainMenu/Multiplayer/Multiplayer_IconFlagUSA.tex";
    case 1:
        return L"XPack/Menu/Lobby/FlagFrance01.tex";
    case 2:
        return L"XPack/Menu/Lobby/FlagSpain01.tex";
    case 3:
        return L"XPack/Menu/Lobby/FlagItaly01.tex";
    case 4:
        return L"XPack/Menu/Lobby/FlagGermany01.tex";
    case 8:
        return L"XPack/Menu/Lobby/FlagRussia01.tex";
    case 9:
        return L"XPack/Menu/Lobby/FlagCzech01.tex";
    case 10:
        return L"XPack/Menu/Lobby/FlagPoland01.tex";
    default:
        // Numbers 5 to 7 and those outside 0 to 10 end here. The result is a single space, not an
        // empty name.
        return L" ";
    }
}

// ---- conversions

wchar_t* LocalizationManager::ToWChar(const char* in, wchar_t* out, unsigned outCount)
{
    CriticalSectionLock lock(criticalSection);
    if (out == nullptr || outCount == 0)
    {
        return out;
    }
    const std::wstring wide = in != nullptr ? AnsiToWide(in) : std::wstring();
    // outCount includes the terminator: with room for 4, "hello" becomes "hel". A null input gives
    // an empty text.
    const size_t count = std::min<size_t>(wide.size(), outCount - 1);
    std::copy(wide.begin(), wide.begin() + static_cast<ptrdiff_t>(count), out);
    out[count] = L'\0';
    return out;
}

std::wstring LocalizationManager::ToWChar(const std::string& in)
{
    CriticalSectionLock lock(criticalSection);
    const std::wstring wide = AnsiToWide(in);
    // Cuts at the first embedded zero so the result equals what the buffer form would show as a C
    // string; without one, find returns npos and the whole text is kept.
    return wide.substr(0, wide.find(L'\0'));
}

char* LocalizationManager::ToChar(const wchar_t* in, char* out, unsigned outSize)
{
    CriticalSectionLock lock(criticalSection);
    if (out == nullptr || outSize == 0)
    {
        return out;
    }
    const std::string narrow = in != nullptr ? WideToAnsi(in) : std::string();
    // outSize counts bytes with the terminator included, so a size of 1 leaves just the empty
    // text.
    const size_t count = std::min<size_t>(narrow.size(), outSize - 1);
    std::copy(narrow.begin(), narrow.begin() + static_cast<ptrdiff_t>(count), out);
    out[count] = '\0';
    return out;
}

std::string LocalizationManager::ToChar(const std::wstring& in)
{
    CriticalSectionLock lock(criticalSection);
    const std::string narrow = WideToAnsi(in);
    return narrow.substr(0, narrow.find('\0'));
}

bool LocalizationManager::GetFormattedTime(wchar_t* out, unsigned count)
{
    if (out == nullptr || count == 0)
    {
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
    {
        return false;
    }
    char text[256];
    // strftime returns 0 if the text and its terminator do not fit, so the time is given whole or
    // not at all: "14:05:09" needs a count of 9, and with 8 the call returns false and leaves out
    // untouched. "%X" follows the C library's current locale, not the language chosen here.
    if (std::strftime(text, std::min<size_t>(count, sizeof text), "%X", &local) == 0)
    {
        return false;
    }
    ToWChar(text, out, count);
    return true;
}

} // namespace GAME
