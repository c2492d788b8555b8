/*
 * Collects languages in the order they are added and serialises them into one string. Build leaves
 * the collected list as it is, so more languages may follow and Build may run again; a name added
 * twice yields two entries.
 */
#include "portabletablewriter.h"

#include "io/binarywriter.h"

namespace GAME
{

void PortableTableWriter::AddLanguage(const std::string& portableName, const std::vector<std::string>& texts)
{
    mLanguages.emplace_back(portableName, texts);
}

std::string PortableTableWriter::Build() const
{
    BinaryWriter writer;
    writer.WriteUInt32(static_cast<uint32_t>(mLanguages.size()));
    for (const auto& language : mLanguages)
    {
        writer.WriteString(language.first);
        writer.WriteUInt32(static_cast<uint32_t>(language.second.size()));
        for (const std::string& text : language.second)
        {
            writer.WriteString(text);
        }
    }
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

} // namespace GAME
