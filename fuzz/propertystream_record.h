#pragma once
// The record the property-stream seeds are written from and the fuzz target reads back: every
// kind of value, a block with a nested block, and values after the blocks.
#include "engine/worldcoords.h"
#include "io/propertystream.h"
#include "objects/uniqueid.h"

#include <string>

namespace GAME::fuzz
{

struct StreamRecord
{
    char c = 'a';
    unsigned char uc = 1;
    short s = -3;
    unsigned short us = 4;
    int i = -5;
    unsigned int ui = 6;
    float f = 0.5f;
    bool b = true;
    Name name = Name::Create("record");
    std::string text = "text";
    std::wstring wide = L"wide";
    Vec3 position{1, 2, 3};
    Coords frame;
    WorldCoords where;
    UniqueId id{1, 2, 3, 4};
    MD5Digest digest;
    int inner = 7;
    std::string after = "after";

    // `newer` writes what a later version added, for an older reader to skip.
    void Stream(IOStream& stream, bool newer)
    {
        stream.StreamPropertyEx("c", c);
        stream.StreamPropertyEx("uc", uc);
        stream.StreamPropertyEx("s", s);
        stream.StreamPropertyEx("us", us);
        stream.BeginBlock();
        stream.StreamPropertyEx("i", i);
        stream.StreamPropertyEx("ui", ui);
        stream.StreamPropertyEx("f", f);
        stream.StreamPropertyEx("b", b);
        if (newer)
        {
            int added = 99;
            stream.StreamPropertyEx("added", added);
            stream.BeginBlock();
            stream.StreamPropertyEx("inner", inner);
            stream.EndBlock();
        }
        stream.EndBlock();
        stream.StreamPropertyEx("name", name);
        stream.StreamPropertyEx("text", text);
        stream.StreamPropertyEx("wide", wide);
        stream.BeginBlock();
        stream.StreamPropertyEx("position", position);
        stream.StreamPropertyEx("frame", frame);
        stream.StreamPropertyEx("where", where);
        stream.StreamPropertyEx("id", id);
        stream.StreamPropertyEx("digest", digest);
        stream.EndBlock();
        stream.StreamPropertyEx("after", after);
    }
};

} // namespace GAME::fuzz
