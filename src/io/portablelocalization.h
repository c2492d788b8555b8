#pragma once
// Texts addressed by number, from a binary table holding one block per language or from a text
// file in the current language pack. The table: a u32 language count, then per block the
// language's portable name (string), a u32 text count and that many UTF-8 strings; a string is a
// u32 byte length and its bytes. Integers are little-endian.
#include "io/localizationmanager.h"

#include <string>
#include <vector>

namespace GAME
{

class BinaryReader;

class PortableLocalization
{
public:
    static const std::wstring noTag;
    // Longer texts are not taken.
    static constexpr size_t kMaxTextUnits = 4095;

    // The texts of the language's block; false, with nothing changed, when the table has no
    // block for it or the language is no record of the localization manager.
    bool Read(BinaryReader& reader, Language language);
    // One text per line of the pack entry named like the file ("ui/intro.dat" -> "intro.txt");
    // false when nothing was read.
    bool Read(const std::string& zipPath, const std::string& fileName);
    // The text, or the empty noTag outside the table.
    const std::wstring& GetText(int number) const;
    int GetNumTexts() const { return static_cast<int>(mTexts.size()); }
    int GetLanguageCount() const { return mLanguageCount; }

private:
    std::vector<std::wstring> mTexts;
    int mLanguageCount = 0;
};

} // namespace GAME
