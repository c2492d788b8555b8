// Effect files: the framing typed out by hand, Save and BufferLoad round trips, the checks on
// outside bytes (version, name lengths, blocks cut short), both block forms, editing, and
// saving and loading through the file system with the atomic replace and the "ERROR" box.
#include "fx/effectdata.h"

#include "fixtures/enginefixture.h"
#include "fixtures/filesizelimit.h"
#include "fixtures/tempfolder.h"
#include "fx/emitterdata.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "lib/oldemitterwriter.h"
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace GAME;
using namespace std::string_literals;

namespace
{

// Turns a definition into the bytes BinaryWrite gives for it. The tests use the result both as the
// expected part of a saved file and as raw input for hand-built ones.
std::string Block(const EmitterData& data)
{
    BinaryWriter writer;
    data.BinaryWrite(writer);
    // The length is passed along because a block can hold zero bytes, which would end the string
    // early. The copy is made before the writer goes out of scope.
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// Lowest byte first: 101 is 0x65, so U32(101) gives 65 00 00 00, the same four bytes the first
// test expects at the start of a file.
std::string U32(uint32_t v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// One emitter record: the name's length, its bytes and the block.
std::string Record(const std::string& name, const std::string& block)
{
    // No terminator or padding goes between the parts: a record named "a" starts 01 00 00 00 61
    // and the block follows at once.
    return U32(uint32_t(name.size())) + name + block;
}

bool Load(EffectData& effect, const std::string& bytes)
{
    return effect.BufferLoad(bytes.data(), int(bytes.size()));
}

std::vector<std::string> EmitterNames(const EffectData& effect)
{
    std::vector<std::string> names;
    for (int i = 0; i < effect.GetNumEmitters(); ++i)
    {
        names.emplace_back();
        effect.GetName(i, names.back());
    }
    return names;
}

// Three named emitters that differ in their texture, loop and life.
void FillThree(EffectData& effect)
{
    const char* names[] = {"sparks", "smoke", "embers"};
    for (int i = 0; i < 3; ++i)
    {
        // The new definition goes to the end, so index i matches it only when the effect starts
        // out empty. The effect holds the pointer from here on.
        effect.AddEmitterData(new EmitterData());
        effect.SetName(i, names[i]);
        effect.ImageLoad(i, ("fx/tex" + std::to_string(i) + ".tex").c_str());
        effect.SetLoop(i, i == 1);
        effect.SetFloat(i, int(EmitterFloatParam::Life), 1.0f + float(i));
    }
}

// Swaps the message box for a list of texts while it lives. The list is static because the hook is
// a plain function with no object to write to.
struct BoxRecorder
{
    static inline std::vector<std::string> boxes;
    static int Record(const char* caption, const char* text, unsigned int)
    {
        boxes.push_back(std::string(caption) + "|" + text);
        return kMessageBoxResultOk;
    }
    BoxRecorder()
    {
        // The static list outlives each recorder, so what an earlier test left must go before the
        // hook is set.
        boxes.clear();
        previous = SetMessageBoxHook(&Record);
    }
    ~BoxRecorder() { SetMessageBoxHook(previous); }
    MessageBoxHook previous;
};

} // namespace

// ---- The format ----

TEST(EffectData, SaveWritesTheVersionThenEachNameAndBlockAndBufferLoadReadsThemBack)
{
    test::ScratchFolder folder("effectdata");
    EffectData effect;
    FillThree(effect);
    const std::string path = folder / "three.fx";
    ASSERT_TRUE(effect.Save(path.c_str(), nullptr));

    const std::string bytes = test::ReadFile(path);
    // The s suffix keeps the zero bytes; as a plain literal the string would end after 0x65.
    std::string expected = "\x65\x00\x00\x00"s;
    for (int i = 0; i < 3; ++i)
    {
        std::string name;
        effect.GetName(i, name);
        expected += Record(name, Block(*effect.GetEmitterData(i)));
    }
    // 14 bytes are 4 for the version, 4 for the name length 6 and the 6 letters of "sparks". This
    // pins the layout without the help of U32 or Record.
    EXPECT_EQ(bytes.substr(0, 14), "\x65\x00\x00\x00\x06\x00\x00\x00sparks"s);
    EXPECT_EQ(bytes, expected);

    EffectData again;
    EXPECT_TRUE(Load(again, bytes));
    EXPECT_EQ(EmitterNames(again), (std::vector<std::string>{"sparks", "smoke", "embers"}));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Block(*again.GetEmitterData(i)), Block(*effect.GetEmitterData(i))) << i;
    }
    EXPECT_TRUE(again.GetLoop(1));
    EXPECT_EQ(again.GetString(2, int(EmitterStringParam::Texture)), "fx/tex2.tex");
}

TEST(EffectData, OnlyVersionOneHundredAndOneIsRead)
{
    const std::string block = Record("a", Block(EmitterData()));
    // The last two inputs are too short for a version: 65 00 00 begins like a good file but lacks
    // the fourth byte. Both must fail in the same way as a wrong number.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool read;
        int emitters;
        bool wrongVersionLogged;
    } cases[] = {
        {"the version alone", U32(101), true, 0, false},
        {"one emitter", U32(101) + block, true, 1, false},
        {"version 100", U32(100) + block, false, 0, true},
        {"version 102", U32(102) + block, false, 0, true},
        {"no bytes", "", false, 0, true},
        {"three bytes", "\x65\x00\x00"s, false, 0, true},
    };
    for (const Case& c : cases)
    {
        test::CapturingEngine log;
        EffectData effect;
        effect.AddEmitterData(new EmitterData()); // BufferLoad replaces what was there
        EXPECT_EQ(Load(effect, c.bytes), c.read) << c.what;
        EXPECT_EQ(effect.GetNumEmitters(), c.emitters) << c.what;
        EXPECT_EQ(int(EmitterNames(effect).size()), c.emitters) << c.what;
        // A wrong version is reported twice with the same text, once uncategorised and once in a
        // category at error priority. The flags are kept apart so that one report cannot stand in
        // for both.
        bool uncategorised = false;
        bool release = false;
        for (const auto& record : log.Records())
        {
            if (record.mText.find("LOAD_EFFECT:Wrong Version or Incompatible File.") != std::string::npos)
            {
                uncategorised |= record.mCategory == test::CapturingEngine::kUncategorised;
                release |= record.mCategory != test::CapturingEngine::kUncategorised &&
                           record.mPriority == kLogError;
            }
        }
        EXPECT_EQ(uncategorised, c.wrongVersionLogged) << c.what;
        EXPECT_EQ(release, c.wrongVersionLogged) << c.what;
        EXPECT_EQ(c.read, log.Records().empty()) << c.what;
    }
}

// ---- Outside bytes ----

TEST(EffectData, NamesThatDoNotFitReadAsEmptyAndBlocksCutShortEndTheRead)
{
    EmitterData tagged;
    tagged.SetTextureName("fx/b.tex");
    const std::string first = Record("first", Block(EmitterData()));
    const std::string second = Block(tagged);
    // 0x100001 is 1,048,577, a name length past the limit. The reader takes it as an empty name
    // without skipping any bytes, so the next block is still read and the emitter kept, though the
    // load as a whole returns false.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool read;
        std::vector<std::string> names;
    } cases[] = {
        {"a name past the limit, then its block",
         U32(101) + first + U32(0x100001) + second,
         false,
         {"first", ""}},
        {"a name longer than the data", U32(101) + U32(0xFFFFFFF0u) + second, false, {""}},
        {"a block cut short keeps the emitters before it",
         U32(101) + first + Record("cut", second.substr(0, 40)),
         false,
         {"first"}},
        {"a name length cut short", U32(101) + first + "\x03\x00"s, false, {"first"}},
        {"a name at the limit's edge of the data", U32(101) + Record("", second), true, {""}},
    };
    for (const Case& c : cases)
    {
        test::CapturingEngine log;
        EffectData effect;
        // False does not mean an empty effect: emitters read before the fault stay, and the names
        // below say which.
        EXPECT_EQ(Load(effect, c.bytes), c.read) << c.what;
        EXPECT_EQ(EmitterNames(effect), c.names) << c.what;
        EXPECT_EQ(!c.read, log.Logged("EffectData")) << c.what;
        // These are the cases whose last emitter was read from the marked block. Finding its
        // texture shows that the reader was at the right byte after the bad or empty name.
        if (c.names.size() == 2 || c.names.front().empty())
        {
            EXPECT_EQ(effect.GetString(effect.GetNumEmitters() - 1, 0), "fx/b.tex") << c.what;
        }
    }
}

TEST(EffectData, TaggedAndOldBlocksLoadSideBySide)
{
    OldEmitterBlock old;
    old.texture = "fx/old.tex";
    old.loop = true;
    old.curves.resize(26);
    EmitterData tagged;
    tagged.SetTextureName("fx/new.tex");
    // The forms alternate, so each block has to tell its own form and end at the exact byte; one
    // byte off and the next name length would be misread.
    const std::string bytes = U32(101) + Record("old", WriteOldEmitterBlock(old)) +
                              Record("new", Block(tagged)) + Record("old again", WriteOldEmitterBlock(old));
    EffectData effect;
    EXPECT_TRUE(Load(effect, bytes));
    ASSERT_EQ(EmitterNames(effect), (std::vector<std::string>{"old", "new", "old again"}));
    EXPECT_EQ(effect.GetString(0, 0), "fx/old.tex");
    EXPECT_TRUE(effect.GetLoop(0));
    EXPECT_EQ(effect.GetString(1, 0), "fx/new.tex");
    EXPECT_FALSE(effect.GetLoop(1));
    EXPECT_EQ(effect.GetString(2, 0), "fx/old.tex");
}

// ---- Editing ----

TEST(EffectData, EditingKeepsNamesAndDefinitionsPaired)
{
    EffectData effect;
    FillThree(effect);
    // The pointer is fetched before the removal, because afterwards index 1 means the former third
    // emitter.
    EmitterData* middle = const_cast<EmitterData*>(effect.GetEmitterData(1));
    effect.RemoveEmitterData(1);
    EXPECT_EQ(EmitterNames(effect), (std::vector<std::string>{"sparks", "embers"}));
    // The name list alone could be right while the definitions had not shifted; tex2 next to
    // "embers" shows that both moved.
    EXPECT_EQ(effect.GetString(1, 0), "fx/tex2.tex");
    // The caller keeps the removed definition.
    EXPECT_EQ(middle->GetTextureName(), "fx/tex1.tex");
    delete middle;

    for (int outside : {-1, 2, 100})
    {
        effect.RemoveEmitterData(outside);
        EXPECT_EQ(effect.GetNumEmitters(), 2) << outside;
    }
    effect.AddEmitterData(new EmitterData());
    EXPECT_EQ(EmitterNames(effect).back(), "New Emitter");

    // SetLoop reaches the Rate curve's own loop flag as well as the boolean, while the Alpha curve
    // stays as it was.
    effect.SetLoop(0, true);
    EXPECT_TRUE(effect.GetBoolean(0, int(EmitterBoolParam::Loop)));
    EXPECT_TRUE(effect.GetEmitterData(0)->GetCurve(int(EmitterCurveParam::Rate))->GetLoop());
    EXPECT_FALSE(effect.GetEmitterData(0)->GetCurve(int(EmitterCurveParam::Alpha))->GetLoop());

    effect.ShaderLoad(2, "shaders/particle/particlecombine.ssh");
    effect.DropDecalLoad(2, "records/decal.dbr");
    effect.SetInteger(2, int(EmitterIntParam::FrameRate), 12);
    effect.SetBoolean(2, int(EmitterBoolParam::Planar), true);
    EXPECT_EQ(effect.GetString(2, int(EmitterStringParam::Shader)), "shaders/particle/particlecombine.ssh");
    EXPECT_EQ(effect.GetString(2, int(EmitterStringParam::DropDecal)), "records/decal.dbr");
    EXPECT_EQ(effect.GetInteger(2, int(EmitterIntParam::FrameRate)), 12);
    EXPECT_TRUE(effect.GetBoolean(2, int(EmitterBoolParam::Planar)));

    const unsigned before = effect.GetAllocatedSize();
    effect.SetName(0, std::string(500, 'n'));
    // The short name lived inside its string; the long one is on the heap.
    EXPECT_GE(effect.GetAllocatedSize(), before + 480);
}

// ---- Saving and loading files ----

TEST(EffectData, SaveReplacesTheFileTheFileSystemFindsAndAFailedSaveKeepsTheOldOne)
{
    test::ScratchFolder folder("effectdata");
    // Letter case on the disk that the engine's normalised names do not carry.
    const std::string root = folder / "Data";
    std::filesystem::create_directories(root + "/FX");
    // The unnamed stream closes at the end of the statement, so the old content is on disk before
    // Save runs.
    std::ofstream(root + "/FX/Fire.fx", std::ios::binary) << "old";
    FileSystem files;
    files.AddSource(FileSystem::kPartitionMain, root, nullptr, false, false, false);

    EffectData effect;
    FillThree(effect);
    BoxRecorder boxes;
    ASSERT_TRUE(effect.Save("FX/Fire.fx", &files));
    EXPECT_EQ(test::ReadFile(root + "/FX/Fire.fx").substr(0, 4), U32(101));
    EXPECT_EQ(test::ReadFile(root + "/FX/Fire.fx.bak"), "old");
    EffectData loaded;
    EXPECT_TRUE(loaded.Load("fx/fire.fx", &files));
    EXPECT_EQ(EmitterNames(loaded), EmitterNames(effect));

    // A path no source knows is written as given.
    const std::string loose = folder / "loose.fx";
    EXPECT_TRUE(effect.Save(loose.c_str(), &files));
    EXPECT_EQ(test::ReadFile(loose), test::ReadFile(root + "/FX/Fire.fx"));
    EXPECT_TRUE(boxes.boxes.empty());

    // The temporary file cannot be written: the old file stays whole.
    const std::string before = test::ReadFile(loose);
    // The changed name makes the new bytes differ from the old, so an unchanged file proves that
    // nothing was written to it.
    effect.SetName(0, "changed");
    {
        const test::FileSizeLimit full(0);
        EXPECT_FALSE(effect.Save(loose.c_str(), &files));
    }
    EXPECT_EQ(test::ReadFile(loose), before);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0], "ERROR|Could not open: " + loose + "  for saving.");
}

TEST(EffectData, LoadingAMissingFileShowsTheErrorBoxAndChangesNothing)
{
    test::ScratchFolder folder("effectdata");
    FileSystem files;
    files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false);
    std::ofstream(folder / "empty.fx", std::ios::binary) << "";
    BoxRecorder boxes;
    EffectData effect;
    FillThree(effect);
    EXPECT_FALSE(effect.Load("fx/missing.fx", &files));
    EXPECT_EQ(effect.GetNumEmitters(), 3);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0], "ERROR|Could not open: fx/missing.fx  for loading.");
    // An empty file opens but has no version.
    EXPECT_FALSE(effect.Load("empty.fx", &files));
    // Reading starts by dropping what the effect held, so the count falls from 3 to 0 here, while
    // the missing file above left all three in place. No second box appears, because the file did
    // open.
    EXPECT_EQ(effect.GetNumEmitters(), 0);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}
