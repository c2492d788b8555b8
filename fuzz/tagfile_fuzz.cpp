// Tag files over any bytes, then the texts they define localized with arguments of every kind.
#include "io/localizationmanager.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GAME::LocalizationManager manager;
    manager.ClearTagMap();
    manager.AddTagFile(reinterpret_cast<const char*>(data), size, "fuzz.txt", (size & 1) != 0);
    // The first tags of the file, whatever they are, with arguments of each kind.
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int i = 0; i < 4 && start < text.size(); ++i)
    {
        const size_t equals = text.find('=', start);
        if (equals == std::string::npos)
        {
            break;
        }
        const size_t lineStart = text.rfind('\n', equals);
        const std::string tag = text.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                            equals - (lineStart == std::string::npos ? 0 : lineStart + 1));
        manager.Localize(tag.c_str(), tag.c_str(), 3, 2.5, L"[fs]wide", tag.c_str(), -1, 0.0f);
        manager.Localize(tag.c_str());
        manager.LocalizeWithoutParams(tag.c_str());
        manager.LocalizeStripColorTags(tag.c_str(), "x");
        GAME::LocalizationManager::GenderizeText((i & 1) != 0, manager.GetText(tag.c_str()), (i & 2) != 0);
        start = equals + 1;
    }
    return 0;
}
