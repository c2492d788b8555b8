// The serializer's two read forms over arbitrary bytes: the first byte picks the form, the rest
// is the stored data, followed by bare values read past the end.
#include "io/binaryreader.h"
#include "serializer_record.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
    {
        return 0;
    }
    const bool fast = (data[0] & 1) != 0;
    GAME::BinaryReader reader(data + 1, uint32_t(size - 1));
    GAME::fuzz::SerializedObject object;
    GAME::Serializer serializer;
    object.Register(serializer);
    serializer.Deserialize(&reader, fast);
    std::string text;
    int number = 0;
    bool flag = false;
    serializer << text << number << flag;
    return 0;
}
