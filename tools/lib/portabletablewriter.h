#pragma once
// Writes the binary tables of numbered texts that PortableLocalization reads: a u32 language
// count, then per language its portable name, a u32 text count and the UTF-8 texts, each string
// a u32 byte length and its bytes.
#include <string>
#include <vector>

namespace GAME
{

class PortableTableWriter
{
public:
    void AddLanguage(const std::string& portableName, const std::vector<std::string>& texts);
    std::string Build() const;

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> mLanguages;
};

} // namespace GAME
