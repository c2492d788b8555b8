// The text parser and its two readers (configuration files, text records) over any bytes.
#include "io/basictextparser.h"
#include "io/configfile.h"
#include "io/loadtable.h"

#include <cstddef>
#include <cstdint>

// Byte 0 picks the settings and the rest is the text, which three fresh parsers read in turn: one
// drained call by call, one handed to the configuration reader, one to the table reader. No result
// is checked, so an input fails only by crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
    {
        return 0;
    }
    const uint8_t mode = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const uint32_t length = static_cast<uint32_t>(size - 1);

    {
        GAME::BasicTextParser<char> parser(text, length);
        parser.SetStripQuotes((mode & 1) != 0);
        parser.AddDefine("DEFINED");
        // Ends only if each call moves the parser on, so a call that consumes nothing shows up as
        // a hang.
        while (!parser.IsAtEnd())
        {
            switch ((mode >> 1) & 3)
            {
            case 0:
                parser.GetToken();
                break;
            case 1:
                parser.GetLine();
                break;
            case 2:
                parser.GetDelimitedToken('(', ')', (mode & 8) != 0);
                break;
            default:
                // The opening delimiter is a control character from 0 to 15: mode 0x26 lands here
                // with character 2.
                parser.GetDelimitedToken(static_cast<char>(mode >> 4), ',', true);
                break;
            }
        }
    }
    {
        GAME::BasicTextParser<char> parser(text, length);
        GAME::ConfigFile config;
        config.Initialize(parser);
        config.GetValue("key");
    }
    {
        GAME::BasicTextParser<char> parser(text, length);
        parser.SetStripQuotes((mode & 1) != 0);
        parser.SetNoAutoSkip((mode & 0x80) != 0);
        GAME::LoadTable table;
        table.Deserialize(parser);
        mem::vector<int> ints;
        table.GetArrayInt("a", ints);
        table.GetNumElementsForField("a");
    }
    return 0;
}
