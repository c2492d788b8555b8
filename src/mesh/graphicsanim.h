#pragma once
// A skeletal animation resource: one key per frame for every animated bone, the frame rate, and
// from the file's text tail the frames at which the owner is called back, the entities to
// create and attach at given frames, and rag-doll settings. Loaded on the resource loader's
// thread; sampled into poses by animation channels on the main thread.
#include "engine/core/name.h"
#include "engine/math/vec3.h"
#include "io/resource.h"
#include "mesh/skeletalpose.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class GraphicsAnim : public Resource
{
public:
    struct CallbackPoint
    {
        Name name;
        std::string nameText;
        int32_t frame = 0;
    };
    struct CreateEntity
    {
        int32_t frame = -1;
        // Normalised: '/' separators, lower case.
        std::string entityFile;
        std::string attachPoint;
    };

    GraphicsAnim(BaseResourceManager* manager, const std::string& fileName);
    ~GraphicsAnim() override;

    // "ANM" and the byte 2, or no tag for version 1; another fourth byte after "ANM" is refused.
    InitResult Initialize(const std::string& fileName, const void* data, int size) override;
    // Reads the header, tracks and text tail of a body; false, with nothing kept, when the body
    // is cut short, its counts are negative or do not fit, or its text is malformed.
    bool LoadANMData(const void* body, int size, int version);
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override;

    unsigned GetNumBones() const;
    // The bone name of a track; empty past the count.
    std::string GetBoneName(unsigned index) const;
    unsigned GetLength() const;
    int GetFrameRate() const;
    // The length in seconds; 0 without a frame rate.
    float GetAnimSpeed() const;

    // Samples every track at a frame position into the pose under the track's bone name. A
    // looping animation's last key closes the loop, and each completed loop adds the track's
    // net movement, so root motion accumulates.
    void GetFramePose(SkeletalPose& pose, float frame, bool loop) const;
    // The same at a time in milliseconds.
    void GetPose(SkeletalPose& pose, float timeMs, bool loop) const;
    // Only the tracks of one bone.
    void GetPose(SkeletalPose& pose, float timeMs, bool loop, const Name& bone) const;
    // The bone's net movement over the animation (last key less first); out is left alone
    // without such a track.
    void GetBoneCoords(const Name& bone, Vec3& out, bool unused) const;

    unsigned GetNumCallbackPoints() const;
    // Empty records past the counts.
    const CallbackPoint& GetCallbackPoint(unsigned index) const;
    unsigned GetNumCreateEntity() const;
    const CreateEntity& GetCreateEntity(unsigned index) const;
    // Holds (or drops) one object-cache reference per create-entity record; each toggles once.
    void CacheCreateEntities() const;
    void ReleaseCreateEntities() const;
    bool AreCreateEntitiesCached() const { return createEntitiesCached; }

    const std::string& GetRagDollEffectType() const { return ragDollEffectType; }
    const std::string& GetRagDollDirection() const { return ragDollDirection; }
    const std::string& GetRagDollElevation() const { return ragDollElevation; }
    const std::string& GetRagDollPush() const { return ragDollPush; }

    static const char* GetDefaultName() { return "?DefaultAnim"; }

private:
    // A pose key without its coords, rotations already conjugated from the file's.
    struct Key
    {
        Vec3 translation;
        Quat rotation;
        Vec3 scale;
        Quat scaleRotation;
    };
    struct Track
    {
        virtual ~Track() = default;
        Name bone;
        std::string boneName;
        int32_t keyCount = 0;
        std::unique_ptr<Key[]> keys;
    };

    // Reads the text tail; false on a block keyword without "{" or a key without "=".
    bool ReadText(const char* text, uint32_t length);
    static SkeletalPose::AffineParts SampleTrack(const Track& track, float frame, bool loop);

    int32_t dataLength = 0;
    std::vector<std::unique_ptr<Track>> tracks;
    uint32_t frameCount = 0;
    int32_t frameRate = 0;
    std::vector<CallbackPoint> callbackPoints;
    std::vector<CreateEntity> createEntities;
    std::string ragDollEffectType;
    std::string ragDollDirection;
    std::string ragDollElevation;
    std::string ragDollPush;
    mutable bool createEntitiesCached = false;
    // The files cached, released as they were even when the lists have since been reloaded.
    mutable std::vector<std::string> cachedFiles;
};

} // namespace GAME
