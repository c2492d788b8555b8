// The listing texts of a player: the attached-items text (value and record index pairs) and
// the number list, read from any bytes. What is read writes back to a text that reads the same.
#include "gameinfotext_database.h"
#include "net/gameinfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ItemDatabaseEngine();
    const std::string text(reinterpret_cast<const char*>(data), size);

    mem::vector<GameInfoAttachedInventoryItem> items;
    AttachedInventoryFromText(text, items);
    // Each item takes two tokens of at least a character and a colon from the first 1024.
    if (items.size() > 512)
    {
        abort();
    }
    mem::vector<GameInfoAttachedInventoryItem> again;
    AttachedInventoryFromText(AttachedInventoryToText(items), again);
    if (again.size() != items.size())
    {
        abort();
    }
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (again[i].value != items[i].value || again[i].recordName != items[i].recordName)
        {
            abort();
        }
    }

    mem::vector<uint32_t> numbers;
    NumberListFromText(text, numbers);
    if (numbers.size() > size / 2)
    {
        abort();
    }
    mem::vector<uint32_t> numbersAgain;
    NumberListFromText(NumberListToText(numbers), numbersAgain);
    if (numbersAgain != numbers)
    {
        abort();
    }
    return 0;
}
