#pragma once
// C run-time locales by the language names the engine's language records use ("german",
// "korean", ...), with the case mapping of each.
#include <locale.h>
#include <string>

namespace GAME
{

using LocaleHandle = locale_t;

// The installed UTF-8 locale for a language name (ignoring case; a system locale name such as
// "de_DE.UTF-8" is also taken), else "C.UTF-8". The empty name is the process's default. Handles
// are made once per name and live until the process ends, so copies may share them freely.
LocaleHandle CreateLocale(const std::string& name);
// The system locale name a language name maps to, before checking that it is installed.
std::string GetSystemLocaleName(const std::string& name);

wchar_t ToLowerInLocale(wchar_t c, LocaleHandle locale);
wchar_t ToUpperInLocale(wchar_t c, LocaleHandle locale);

} // namespace GAME
