#include "world/triggertoken.h"

#include "io/checkedstream.h"
#include "io/propertystream.h"

namespace GAME
{

void TriggerToken::StreamProperties(IOStream* stream)
{
    if (stream == nullptr)
    {
        return;
    }
    stream->BeginBlock();
    stream->StreamPropertyEx("name", mName);
    int fileReferenceCount = 0;
    stream->StreamPropertyEx("fileReferenceCount", fileReferenceCount);
    // A reader leaves a property it cannot find untouched, so a value still holding this mark
    // means the stream has no further reference (its end, or a damaged count): stop there rather
    // than asking up to two billion times. Stopping early loses nothing, since references are
    // dropped and the block's end skips whatever it still holds. Stored paths never hold a NUL.
    static const std::string kNoReference("\0no reference\0", 14);
    for (int i = 0; i < fileReferenceCount; ++i)
    {
        std::string reference = kNoReference;
        stream->StreamPropertyEx("fileReference", reference);
        if (reference == kNoReference)
        {
            break;
        }
    }
    stream->EndBlock();
}

bool TriggerToken::ReadProperties(CheckedReader& reader)
{
    return reader.ReadString(mName);
}

void TriggerToken::WriteProperties(CheckedWriter& writer) const
{
    writer.WriteString(mName);
}

} // namespace GAME
