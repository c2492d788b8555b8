// The property-stream reader over arbitrary bytes: every kind of value, blocks skipped by an
// older reader's EndBlock, a rewind and a second pass.
#include "propertystream_record.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    GAME::IOStreamRead stream(data, unsigned(size));
    GAME::fuzz::StreamRecord record;
    record.Stream(stream, false);
    stream.Rewind();
    record.Stream(stream, true);
    stream.Shutdown();
    return 0;
}
