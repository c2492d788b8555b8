/*
 * Turns language names into C library locale handles and maps the case of single characters with
 * them. A name goes through a fixed table to a system locale name, and the resulting handle is
 * kept in a locked map, so a later request for the same name returns the same handle.
 */
#include "platform/locale.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <wctype.h>

namespace GAME
{

namespace
{

struct LocaleName
{
    const char* language;
    const char* system;
};

constexpr LocaleName kLocaleNames[] = {
    {"english", "en_US.UTF-8"},    {"bulgarian", "bg_BG.UTF-8"}, {"czech", "cs_CZ.UTF-8"},
    {"german", "de_DE.UTF-8"},     {"greek", "el_GR.UTF-8"},     {"spanish", "es_ES.UTF-8"},
    {"french", "fr_FR.UTF-8"},     {"hungarian", "hu_HU.UTF-8"}, {"italian", "it_IT.UTF-8"},
    {"dutch", "nl_NL.UTF-8"},      {"polish", "pl_PL.UTF-8"},    {"portuguese", "pt_PT.UTF-8"},
    {"russian", "ru_RU.UTF-8"},    {"slovak", "sk_SK.UTF-8"},    {"turkish", "tr_TR.UTF-8"},
    {"korean", "ko_KR.UTF-8"},     {"chinese", "zh_CN.UTF-8"},   {"japanese", "ja_JP.UTF-8"},
    {"vietnamese", "vi_VN.UTF-8"}, {"thai", "th_TH.UTF-8"},
};

constexpr const char* kFallbackLocale = "C.UTF-8";

// The handles made so far, by name; released when the process ends.
struct LocaleCache
{
    ~LocaleCache()
    {
        for (auto& entry : made)
        {
            freelocale(entry.second);
        }
    }
    std::mutex lock;
    std::map<std::string, LocaleHandle> made;
};

} // namespace

std::string GetSystemLocaleName(const std::string& name)
{
    std::string lower = name;
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 would give where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const LocaleName& entry : kLocaleNames)
    {
        if (lower == entry.language)
        {
            return entry.system;
        }
    }
    return name;
}

LocaleHandle CreateLocale(const std::string& name)
{
    // Built on the first call, and its destructor frees the handles at exit, so no handle may be
    // used after that.
    static LocaleCache cache;
    std::lock_guard<std::mutex> guard(cache.lock);
    auto& made = cache.made;
    auto found = made.find(name);
    if (found != made.end())
    {
        return found->second;
    }
    LocaleHandle locale = newlocale(LC_ALL_MASK, GetSystemLocaleName(name).c_str(), nullptr);
    if (locale == nullptr)
    {
        locale = newlocale(LC_ALL_MASK, kFallbackLocale, nullptr);
    }
    if (locale == nullptr)
    {
        locale = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    // The key is the name as given: "German" and "german" get separate entries. A fallback is
    // stored too, so a locale that is not installed is tried only once per name.
    made.emplace(name, locale);
    return locale;
}

wchar_t ToLowerInLocale(wchar_t c, LocaleHandle locale)
{
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
}

wchar_t ToUpperInLocale(wchar_t c, LocaleHandle locale)
{
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), locale));
}

} // namespace GAME
