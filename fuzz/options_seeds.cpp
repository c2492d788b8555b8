// Seeds for the settings reader: files the engine saves, with texts that hold comment marks,
// directives and quotes and floats at the ends of their range, and one in the earlier form.
#include "io/options.h"
#include "seedfile.h"

#include <filesystem>
#include <limits>

using namespace GAME;

// Writes three seed files into the folder SeedFolder sets, or returns 2 when that fails. One
// Options object gives the first two, so its untouched state must be saved before the setters run.
// The third is literal text that bypasses Options.
int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    Options options;
    fuzz::SaveSeed(dir / "initial", options.SaveText());

    // The comment mark is never closed, so a reader that honoured it inside quotes would lose the
    // settings after it.
    options.SetString(Options::kNetworkAdapter, "Wi-Fi /* 5GHz");
    options.SetString(Options::kLanguage, "a \"b\"");
    options.SetString(Options::kDataPath, "//nas/games/data #ifdef X");
    options.SetFloat(Options::kMapZoom, 1e6f);
    // Six significant digits would give 0.123457, a different float; nine bring this one back
    // exactly.
    options.SetFloat(Options::kGamma, 0.123456791f);
    options.SetFloat(Options::kContrast, std::numeric_limits<float>::denorm_min());
    options.SetFloat(Options::kBrightness, -std::numeric_limits<float>::max());
    options.SetInt2(Options::kResolution, {2560, 1440});
    options.SetQuality(Options::kShadowQuality, Options::kQualityVeryHigh);
    options.SetBool(Options::kDeveloper, true);
    fuzz::SaveSeed(dir / "texts", options.SaveText());

    // In the file the path reads "C:\Games\", so a reader taking the last backslash as an escape
    // would miss the closing quote.
    fuzz::SaveSeed(dir / "earlier", "mapZoom                   = 0.123457\n"
                                    "gamma                     = 1e+06\n"
                                    "datapath                  = \"C:\\Games\\\"\n"
                                    "resolution                = 1920 1080\n"
                                    "textureQuality            = very high\n"
                                    "networkMTU                = 1\n"
                                    "#ifdef X\nblood = 2\n#else\nblood = 3\n#endif\n"
                                    "/* a comment */ language = \"English\" // and another\n");
    return 0;
}
