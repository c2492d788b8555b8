// Effect resources on the engine's loader thread: the effect read from its file, one texture
// reference per emitter texture taken there and released at unload, and a wrong version
// refused as invalid data.
#include "fx/effectresource.h"

#include "fixtures/fileengine.h"
#include "fx/effectdata.h"
#include "fx/emitterdata.h"
#include "io/baseresourcemanager.h"
#include "io/resourceloader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

class EffectResourceTest : public test::FileEngineTest
{
protected:
    // Saves an effect whose emitters name these textures ("" names none).
    void WriteEffect(const std::string& name, const std::vector<std::string>& textures) const
    {
        EffectData effect;
        for (const std::string& texture : textures)
        {
            effect.AddEmitterData(new EmitterData());
            effect.ImageLoad(effect.GetNumEmitters() - 1, texture.c_str());
        }
        std::filesystem::create_directories((mFolder / name).parent_path());
        ASSERT_TRUE(effect.Save((mFolder / name).string().c_str(), nullptr));
    }

    // Loads the resource on the loader's thread, as a record's preload does.
    EffectResource* LoadInBackground(const std::string& name)
    {
        auto* resource = static_cast<EffectResource*>(Effects()->LoadResource(name));
        Effects()->PreLoadResource(resource);
        mLog.GetResourceLoader()->WaitForIdle();
        return resource;
    }

    BaseResourceManager* Effects() const { return mLog.GetEffectResourceManager(); }
    BaseResourceManager* Textures() const { return Graphics()->GetTextureManager(); }
};

} // namespace

TEST_F(EffectResourceTest, LoadsOnTheLoaderThreadHoldingOneTextureReferencePerEmitterTexture)
{
    WriteEffect("fx/fire.fx", {"fx/a.tex", "FX/A.tex", "", "fx/b.tex"});
    EffectResource* fire = LoadInBackground("FX/Fire.fx");
    ASSERT_TRUE(fire->GetIsReadyToUse());
    EXPECT_EQ(fire->GetInitResult(), Resource::kInitOk);
    ASSERT_NE(fire->GetEffectData(), nullptr);
    EXPECT_EQ(fire->GetEffectData()->GetNumEmitters(), 4);
    // Two emitters share one texture resource through two references.
    EXPECT_EQ(Textures()->GetReferenceCount("fx/a.tex"), 2);
    EXPECT_EQ(Textures()->GetReferenceCount("fx/b.tex"), 1);
    EXPECT_GT(Effects()->GetMemoryUsage(), 0u);
    EXPECT_GT(fire->GetSystemMemoryUsage(), fire->GetEffectData()->GetAllocatedSize());
    // The textures were queued behind the effect as its dependents.
    auto* a = Textures()->LoadResource("fx/a.tex");
    EXPECT_EQ(a->GetLoadedState(), Resource::kLoaded);
    Textures()->UnloadResource(a);

    EXPECT_TRUE(Effects()->UnloadAllResources());
    EXPECT_FALSE(fire->GetIsReadyToUse());
    EXPECT_EQ(Textures()->GetReferenceCount("fx/a.tex"), 0);
    EXPECT_EQ(Textures()->GetReferenceCount("fx/b.tex"), 0);
    EXPECT_EQ(Effects()->GetMemoryUsage(), 0u);

    // Used again, it loads again, with its references.
    ASSERT_NE(fire->GetEffectData(), nullptr);
    EXPECT_EQ(Textures()->GetReferenceCount("fx/a.tex"), 2);
    Effects()->UnloadResource(fire);
}

TEST_F(EffectResourceTest, AnEffectWithoutTexturesHoldsNone)
{
    WriteEffect("fx/plain.fx", {"", ""});
    const unsigned texturesBefore = Textures()->GetNumResources();
    EffectResource* plain = LoadInBackground("fx/plain.fx");
    ASSERT_NE(plain->GetEffectData(), nullptr);
    EXPECT_EQ(plain->GetEffectData()->GetNumEmitters(), 2);
    EXPECT_EQ(Textures()->GetNumResources(), texturesBefore);
    Effects()->UnloadResource(plain);
}

TEST_F(EffectResourceTest, AWrongVersionIsInvalidDataAndHoldsNoEffect)
{
    // Version 102 before an emitter naming a texture.
    std::string bytes = "\x66\x00\x00\x00\x01\x00\x00\x00x";
    bytes += std::string(64, '\0');
    Write("fx/wrong.fx", bytes);
    EffectResource* wrong = LoadInBackground("fx/wrong.fx");
    ASSERT_TRUE(wrong->GetIsReadyToUse());
    EXPECT_EQ(wrong->GetInitResult(), Resource::kInitNotInitialized);
    EXPECT_EQ(wrong->GetEffectData(), nullptr);
    EXPECT_TRUE(mLog.Logged("Couldn't initialize resource 'fx/wrong.fx'  (invalid data)"));
    EXPECT_TRUE(mLog.Logged("LOAD_EFFECT:Wrong Version or Incompatible File."));
    EXPECT_EQ(Effects()->GetMemoryUsage(), 0u);
    Effects()->UnloadResource(wrong);
}
