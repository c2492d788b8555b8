/*
 * Stores a token through two stream forms, the property stream and the checked stream, and reads
 * it back from each. Collect turns a memory writer's buffer into bytes a reader can be opened on,
 * OldBlock lays out blocks holding references that a token's own writer leaves out, and Table with
 * kKey gives the checked writer and reader matching parameters. Targets that start as "stale" show
 * that the read replaced the name even where the stored one is empty.
 */
#include "world/triggertoken.h"

#include "fixtures/enginefixture.h"
#include "io/checkedstream.h"
#include "io/propertystream.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::CapturingEngine;

namespace
{

// The length is passed along because the stored bytes may contain zeros, at which a plain C string
// would end.
std::string Collect(IOStreamWrite& stream)
{
    return std::string(static_cast<const char*>(stream.GetFileBuffer()), stream.GetFileLength());
}

// Filled from a fixed seed, so the writer and the reader, which call this separately, get the same
// words. The multiplication wraps at 32 bits, which unsigned arithmetic defines.
CheckedTable Table()
{
    CheckedTable table{};
    uint32_t s = 0x51ED27A3u;
    for (uint32_t& word : table)
    {
        s = s * 1664525u + 1013904223u;
        word = s;
    }
    return table;
}

constexpr uint32_t kKey = 0x0BADF00Du;

// A token block as an older writer stored it: a count and that many references (possibly fewer
// than the count promises), optionally closed, followed by an unrelated property.
std::string OldBlock(const std::string& name, int count, int references, bool closed)
{
    IOStreamWrite writer(nullptr, IOStream::kTypeMemory, 4096);
    writer.BeginBlock();
    std::string n = name;
    // The property goes through a local string because the parameter is const, while the same call
    // fills its argument when the stream is a reader.
    writer.StreamPropertyEx("name", n);
    writer.StreamPropertyEx("fileReferenceCount", count);
    for (int i = 0; i < references; ++i)
    {
        std::string reference = "records/triggers/ref" + std::to_string(i) + ".dbr";
        writer.StreamPropertyEx("fileReference", reference);
    }
    if (closed)
    {
        writer.EndBlock();
        int after = 77;
        writer.StreamPropertyEx("after", after);
    }
    return Collect(writer);
}

} // namespace

TEST(TriggerToken, EqualityIsAnExactStringComparison)
{
    const TriggerToken gate("gate_open");
    EXPECT_EQ(TriggerToken(gate), gate);
    EXPECT_NE(TriggerToken("Gate_Open"), gate);
    EXPECT_NE(TriggerToken("gate_open "), gate);
    EXPECT_EQ(TriggerToken(), TriggerToken(""));
}

TEST(TriggerToken, RoundTripsThroughBothStoredFormsWritingNoFileReferences)
{
    for (const std::string& name :
         std::vector<std::string>{"", "gate_open", "Boss \"Kraken\" slain", std::string(300, 'x')})
    {
        IOStreamWrite writer(nullptr, IOStream::kTypeMemory, 4096);
        TriggerToken token(name);
        token.StreamProperties(&writer);
        const std::string bytes = Collect(writer);

        // Property by property: the name, a count of 0, nothing else in the block.
        IOStreamRead raw(bytes.data(), unsigned(bytes.size()));
        std::string storedName = "?";
        int storedCount = -1;
        raw.BeginBlock();
        raw.StreamPropertyEx("name", storedName);
        raw.StreamPropertyEx("fileReferenceCount", storedCount);
        EXPECT_EQ(storedName, name);
        EXPECT_EQ(storedCount, 0);
        // The tag is asked for straight after the count, so a reference written in between would
        // be found here instead and fail the case.
        EXPECT_TRUE(raw.HandlePropertyTag("end_block")) << "no reference follows the count";

        IOStreamRead reader(bytes.data(), unsigned(bytes.size()));
        TriggerToken back("stale");
        back.StreamProperties(&reader);
        EXPECT_EQ(back.GetName(), name);

        CheckedWriter checked(Table(), kKey);
        token.WriteProperties(checked);
        CheckedReader checkedReader(checked.GetData(), checked.GetSize(), Table(), kKey);
        TriggerToken checkedBack("stale");
        EXPECT_TRUE(checkedBack.ReadProperties(checkedReader));
        EXPECT_EQ(checkedBack.GetName(), name);
        // Nothing left over shows that the reader took as many bytes as the writer put out.
        EXPECT_EQ(checkedReader.GetRemaining(), 0u);
    }
}

TEST(TriggerToken, StoredFileReferencesAreConsumedAndDropped)
{
    struct Case
    {
        const char* what;
        int count;
        int references;
        bool closed;
    };
    // A count beyond what the stream holds ends at the stream's end (or the block's) at once;
    // a reader that asked INT_MAX times would not finish.
    const Case cases[] = {
        {"three references", 3, 3, true},
        {"a count larger than the block holds", INT_MAX, 2, true},
        {"a count larger than the stream holds", INT_MAX, 1, false},
        {"a negative count", -5, 2, true},
    };
    for (const Case& c : cases)
    {
        const std::string bytes = OldBlock("lever_pulled", c.count, c.references, c.closed);
        IOStreamRead reader(bytes.data(), unsigned(bytes.size()));
        TriggerToken token;
        token.StreamProperties(&reader);
        EXPECT_EQ(token, TriggerToken("lever_pulled")) << c.what;
        // Starts at 0, which the unclosed case must keep: its stream has ended, so there is no
        // property to fill it. In the closed cases 77 arrives only if the reads stopped exactly at
        // the block's end.
        int after = 0;
        reader.StreamPropertyEx("after", after);
        EXPECT_EQ(after, c.closed ? 77 : 0) << c.what << ": the stream goes on after the block";
    }
}

TEST(TriggerToken, ACheckedStreamCutShortReadsNoName)
{
    CapturingEngine engine;
    CheckedWriter writer(Table(), kKey);
    TriggerToken("portal_unlocked").WriteProperties(writer);
    // Cuts of 0 and 3 bytes end before one 32-bit word, 4 bytes hold exactly one, and the last cut
    // lacks just the final byte. Each must clear "stale" rather than keep it or leave part of the
    // name.
    for (uint32_t size : {0u, 3u, 4u, writer.GetSize() - 1})
    {
        CheckedReader reader(writer.GetData(), size, Table(), kKey);
        TriggerToken token("stale");
        EXPECT_FALSE(token.ReadProperties(reader)) << size;
        EXPECT_EQ(token.GetName(), "") << size;
    }
    // The capturing engine was made before the reads, so their messages are among those searched
    // here.
    EXPECT_TRUE(engine.Logged("CheckedReader"));
}
