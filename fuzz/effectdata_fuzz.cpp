// An effect file from outside bytes (archives and mods): whatever the name lengths and blocks
// claim, the read stays inside the bytes, what was read writes a file that reads back to the
// same emitters and the same bytes, and an effect made from it updates in bounded time.
#include "effectrun.h"
#include "fx/effectdata.h"
#include "fx/emitterdata.h"
#include "io/binarywriter.h"
#include "samebytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    EffectData first;
    first.BufferLoad(data, int(size));
    first.GetAllocatedSize();
    fuzz::RunEffect(first);

    BinaryWriter writer;
    first.BinaryWrite(writer);
    EffectData second;
    if (!second.BufferLoad(writer.GetBuffer(), int(writer.GetLength())) ||
        second.GetNumEmitters() != first.GetNumEmitters())
    {
        __builtin_trap();
    }
    for (int i = 0; i < first.GetNumEmitters(); ++i)
    {
        std::string a;
        std::string b;
        first.GetName(i, a);
        second.GetName(i, b);
        if (a != b)
        {
            __builtin_trap();
        }
    }
    BinaryWriter rewritten;
    second.BinaryWrite(rewritten);
    if (!fuzz::SameBytes(rewritten, writer))
    {
        __builtin_trap();
    }
    // Editing keeps the two lists paired.
    if (second.GetNumEmitters() > 0)
    {
        const EmitterData* removed = second.GetEmitterData(0);
        second.RemoveEmitterData(0);
        delete removed;
        second.AddEmitterData(new EmitterData());
        std::string last;
        second.GetName(second.GetNumEmitters() - 1, last);
        if (last != "New Emitter" || second.GetNumEmitters() != first.GetNumEmitters())
        {
            __builtin_trap();
        }
    }
    return 0;
}
