/*
 * Checks which byte buffers ImageResource accepts, using containers from BuildTex and damaged or
 * foreign variants of them. Each case gets a new resource, and whether it loads or not, its
 * channels, size and data must read as zero. The captured log is cleared for each case, because a
 * refusal must add exactly one line and a success none.
 */
#include "render/imageresource.h"

#include "fixtures/enginefixture.h"
#include "lib/texwriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

TEST(ImageResourceTest, OnlyATexContainerOfEightBytesOrMoreLoadsAndItHoldsNoPixels)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        Resource::InitResult result;
    };
    const Case cases[] = {
        {"empty container", BuildTex(15, {}), Resource::kInitOk},
        {"any version", BuildTex(15, {"frame"}, 9), Resource::kInitOk},
        {"seven bytes", BuildTex(15, {}).substr(0, 7), Resource::kInitNotInitialized},
        {"dds", std::string("DDS ") + std::string(124, '\0'), Resource::kInitNotInitialized},
        {"lower case", "tex" + BuildTex(15, {}).substr(3), Resource::kInitNotInitialized},
        {"nothing", "", Resource::kInitNotInitialized},
    };
    test::CapturingEngine log;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.Clear();
        ImageResource image(nullptr, c.name);
        EXPECT_EQ(image.GetResourceType(), Resource::kResourceTypeImage);
        // The empty case passes a null pointer with length 0, so the length has to be checked
        // before any byte is read.
        EXPECT_EQ(image.Initialize(c.name, c.bytes.empty() ? nullptr : c.bytes.data(), int(c.bytes.size())),
                  c.result);
        EXPECT_EQ(image.GetChannels() + image.GetWidth() + image.GetHeight() + image.GetDataSize(), 0u);
        // A refusal is one line naming the file.
        EXPECT_EQ(log.Records().size(), c.result == Resource::kInitOk ? 0u : 1u);
        EXPECT_EQ(log.Logged(c.name), c.result != Resource::kInitOk);
        image.Destroy();
        EXPECT_EQ(image.GetChannels(), 0u);
    }
}
