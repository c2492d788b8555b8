/*
 * Fills a numbered list of texts from one of two sources and hands them out by index. Reading a
 * binary table overwrites the list by position and sizes it to the language's block, while reading
 * a pack's text file appends to whatever is there. Both pass each text through the same length
 * limit.
 */
#include "io/portablelocalization.h"

#include "engine/core/log.h"
#include "engine/core/widetext.h"
#include "io/basictextparser.h"
#include "io/binaryreader.h"
#include "io/ziparchive.h"

namespace GAME
{

const std::wstring PortableLocalization::noTag;

namespace
{

// A text past the limit is not taken; what the slot held stays.
bool ConvertText(const std::string& utf8, std::wstring& out)
{
    std::wstring wide = Utf8ToWide(utf8);
    if (Utf16Length(wide) > PortableLocalization::kMaxTextUnits)
    {
        return false;
    }
    out = std::move(wide);
    return true;
}

} // namespace

bool PortableLocalization::Read(BinaryReader& reader, Language language)
{
    LocalizationManager& manager = LocalizationManager::Instance();
    if (!manager.IsLanguageSupported(static_cast<int>(language)))
    {
        return false;
    }
    const std::string wanted = manager.GetPortableLanguageName(language);
    const uint32_t languageCount = reader.ReadUInt32();
    // Testing the reader too ends the loop at the end of the data, however large the stated count.
    for (uint32_t block = 0; block < languageCount && !reader.HasFailed(); ++block)
    {
        std::string name;
        reader.ReadString(name);
        // This count sizes the list below, so it is checked first. With 40 bytes left, at most 10
        // texts pass; dividing avoids the 32-bit wrap of 0x40000000 * 4 to 0.
        const uint32_t textCount = reader.ReadUInt32();
        // Every string takes at least its length word: a larger count is a lie.
        if (reader.HasFailed() || textCount > reader.GetRemaining() / 4)
        {
            LogRelease(kLogError, "PortableLocalization: block %u states %u texts, more than its data holds",
                       block, textCount);
            return false;
        }
        if (name == wanted)
        {
            // Members change only from here on, after the block has matched, so the false returns
            // leave the object as it was.
            mLanguageCount = static_cast<int>(languageCount);
            // Texts already in the first positions stay where the block has none to give.
            mTexts.resize(textCount);
            for (uint32_t j = 0; j < textCount; ++j)
            {
                std::string text;
                if (reader.ReadString(text) && !text.empty())
                {
                    ConvertText(text, mTexts[j]);
                }
            }
            return true;
        }
        // Strings vary in length, so the next block can only be reached by reading through this
        // one.
        for (uint32_t j = 0; j < textCount && !reader.HasFailed(); ++j)
        {
            std::string skipped;
            reader.ReadString(skipped);
        }
    }
    return false;
}

bool PortableLocalization::Read(const std::string& zipPath, const std::string& fileName)
{
    ZipArchive zip;
    if (!zip.Open(zipPath, true))
    {
        return false;
    }
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    // A folder and an extension are both required: "ui/intro.dat" has its slash at 2 and dot at 8,
    // giving the 5 characters "intro". A dot before the slash would make that length wrap.
    if (slash == std::string::npos || dot == std::string::npos || dot < slash)
    {
        zip.Close();
        return false;
    }
    const std::string entryName =
        LocalizationManager::GetPackEntryName(zip, fileName.substr(slash + 1, dot - slash - 1) + ".txt");
    const ZipArchive::Entry* entry = zip.FindEntry(entryName);
    bool result = false;
    // The size comes from the archive, so it is bounded before it decides the allocation.
    if (entry != nullptr && entry->mUncompressedSize != 0 &&
        entry->mUncompressedSize <= ZipArchive::kMaxEntrySize)
    {
        std::vector<char> data(entry->mUncompressedSize);
        const unsigned count = zip.ReadFile(entryName, data.data(), static_cast<unsigned>(data.size()));
        if (count != 0)
        {
            BasicTextParser<char> parser(data.data(), count);
            parser.SetNoAutoSkip(true);
            while (!parser.IsAtEnd())
            {
                // Fresh for each line: an overlong line is stored as an empty text, and the lines
                // after it keep their numbers.
                std::wstring text;
                ConvertText(parser.GetLine(), text);
                mTexts.push_back(std::move(text));
            }
            result = true;
        }
    }
    zip.Close();
    return result;
}

const std::wstring& PortableLocalization::GetText(int number) const
{
    // The reference points into the list, so a later Read can invalidate it.
    return number >= 0 && number < static_cast<int>(mTexts.size()) ? mTexts[number] : noTag;
}

} // namespace GAME
