// Writes compiled shader files (".ssh") from their text description.
//   shadertool build <out.ssh> <description>   a description without "section" lines is written
//                                              once for every render generation
//   shadertool generations                     the render generations' section names, one a line
//   shadertool statements                      the statements a description is made of
#include "lib/shaderwriter.h"
#include "render/renderdevice.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

int Usage()
{
    std::fprintf(stderr, "usage: shadertool build <out.ssh> <description>\n"
                         "       shadertool generations\n"
                         "       shadertool statements\n");
    return 2;
}

bool HasSectionLine(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 7, "section") == 0 &&
            (line.size() == first + 7 || line[first + 7] == ' ' || line[first + 7] == '\t'))
        {
            return true;
        }
    }
    return false;
}

int Build(const std::string& out, const std::string& descriptionPath)
{
    std::ifstream in(descriptionPath, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "shadertool: cannot read %s\n", descriptionPath.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Line numbers in messages are the description's own.
    int lineShift = 0;
    if (!HasSectionLine(text))
    {
        // Each copy below is the description itself, so the first fault lies in the first copy,
        // one line below the section line put before it.
        lineShift = -1;
        // The same styles for every device the engine may start on.
        std::string every;
        for (int id = GAME::kRenderGenerationGeForce3; id <= GAME::kRenderGenerationXBoxOne; ++id)
        {
            every += std::string("section ") +
                     GAME::RenderDevice::GetNameForGeneration(GAME::RenderGenerationId(id)) + "\n" + text +
                     "\n";
        }
        text = every;
    }
    std::vector<GAME::ShaderFileSection> sections;
    std::string error;
    if (!GAME::ParseShaderDescription(text, sections, error, lineShift))
    {
        std::fprintf(stderr, "shadertool: %s: %s\n", descriptionPath.c_str(), error.c_str());
        return 1;
    }
    // Written beside the target and renamed over it: a failed write leaves the old file.
    const std::string part = out + ".part";
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file << GAME::BuildShaderFile(sections);
    file.close();
    std::error_code renamed;
    if (file)
    {
        std::filesystem::rename(part, out, renamed);
    }
    if (!file || renamed)
    {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        std::fprintf(stderr, "shadertool: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %zu sections\n", out.c_str(), sections.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "build" && argc == 4)
    {
        return Build(argv[2], argv[3]);
    }
    if (command == "statements" && argc == 2)
    {
        std::fputs(GAME::DescribeShaderStatements().c_str(), stdout);
        return 0;
    }
    if (command == "generations" && argc == 2)
    {
        for (int id = GAME::kRenderGenerationGeForce3; id <= GAME::kRenderGenerationXBoxOne; ++id)
        {
            std::printf("%s\n", GAME::RenderDevice::GetNameForGeneration(GAME::RenderGenerationId(id)));
        }
        return 0;
    }
    return Usage();
}
