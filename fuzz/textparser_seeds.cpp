// Seeds for the text parser: configuration files and text records as the engine writes them.
#include "io/loadtable.h"
#include "seedfile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Writes five seeds, each a mode byte and then its text, the layout the parser's fuzz target
// splits at byte 0. Four texts are literals; the last passes through a table and back out, so it
// has the serializer's own form.
void WriteSeed(const std::filesystem::path& dir, const std::string& name, char mode, const std::string& text)
{
    std::ofstream(dir / name, std::ios::binary) << mode << text;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    WriteSeed(dir, "config", 0,
              "width = 1024\nsize = 800 600\nname = \"two words\" // note\n/* c */ last = x");
    // Mode 2 gives (2 >> 1) & 3 = 1, reading by lines.
    WriteSeed(dir, "directives", 2,
              "#ifdef DEFINED\na = 1\n#else\nb = 2\n#endif\n#ifndef X\nc\n#endif\n#include \"y\"\n");
    // Mode 4 selects the parenthesis case with its last argument false, as bit 3 is clear.
    WriteSeed(dir, "delimited", 4, "( 1 , 2 , 3 ) word \"quoted\" (open");
    WriteSeed(dir, "commas", static_cast<char>(0x26), ",a,,b;c,\"q\",");

    // A record written by the engine's own text writer.
    std::string record = "Class,Monster,\nmaxLevel,30,\nscale,1.5;2.5,\n";
    GAME::LoadTable table;
    GAME::BasicTextParser<char> parser(record.data(), static_cast<uint32_t>(record.size()));
    table.Deserialize(parser);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    table.Serialize(file);
    // The stream's buffer and size are dependable only after a flush or close, so this comes
    // before they are read.
    std::fclose(file);
    WriteSeed(dir, "record", 1, std::string(buffer, size));
    std::free(buffer);
    return 0;
}
