/*
 * Builds the skin text area by area in one string, copying names and extra lines as given, without
 * escaping. An empty list yields just the leading comment line, and an area with nothing set
 * yields an empty block.
 */
#include "uiswriter.h"

namespace GAME
{

std::string BuildUis(const std::vector<UisArea>& areas)
{
    std::string text = "// interface skin\n";
    for (const UisArea& area : areas)
    {
        text += "Area\n{\n";
        if (!area.name.empty())
        {
            text += "    name = \"" + area.name + "\"\n";
        }
        if (!area.bitmap.empty())
        {
            text += "    bitmap = \"" + area.bitmap + "\"\n";
        }
        if (!area.region.empty())
        {
            text += "    region = ( " + area.region + " )\n";
        }
        for (const std::string& line : area.extra)
        {
            text += "    " + line + "\n";
        }
        text += "}\n";
    }
    return text;
}

} // namespace GAME
