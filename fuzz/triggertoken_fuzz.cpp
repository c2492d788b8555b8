// Trigger tokens over any bytes: as a property-stream block followed by a second token, and as
// checked save data.
#include "io/propertystream.h"
#include "triggertoken_format.h"
#include "world/triggertoken.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GAME::IOStreamRead stream(data, static_cast<unsigned>(size));
    GAME::TriggerToken first;
    GAME::TriggerToken second;
    first.StreamProperties(&stream);
    second.StreamProperties(&stream);

    static const GAME::CheckedTable table = GAME::fuzz::TriggerTokenTable();
    GAME::CheckedReader reader(data, static_cast<uint32_t>(size), table, GAME::fuzz::kTriggerTokenKey);
    GAME::TriggerToken checked;
    while (checked.ReadProperties(reader) && reader.GetRemaining() > 0)
    {
    }
    return 0;
}
