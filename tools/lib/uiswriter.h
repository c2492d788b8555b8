#pragma once
// Writes ".uis" interface skin files: one "Area" block per area with its name, bitmap and region
// in the order given; a field left empty is left out of its block.
#include <string>
#include <vector>

namespace GAME
{

struct UisArea
{
    std::string name;
    std::string bitmap;
    // The four numbers as written, e.g. "0, 0, 32, 32"; empty for no region.
    std::string region;
    // Further "key = value" lines written inside the block before the closing brace.
    std::vector<std::string> extra;
};

std::string BuildUis(const std::vector<UisArea>& areas);

} // namespace GAME
