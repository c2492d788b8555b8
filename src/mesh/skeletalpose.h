#pragma once
// The bone transforms of one skeleton at one moment, keyed by bone name. Each bone is kept in
// parts (translation, rotation, scale, scale rotation) so that blending works on the parts,
// with the transform built from them ready for those who only read it.
//
// The bones live in one table of 503 slots, allocated on the first store and kept through
// Reset: open addressing by double hashing of the name (first slot h mod 503, step
// (h mod 502) + 1), an empty slot holding Name::noName. Iteration, and so the order of the
// byte forms, is ascending slot order from the first used slot.
#include "engine/core/name.h"
#include "engine/math/coords.h"
#include "engine/math/quat.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class NetPacketInBuffer;
class NetPacketOutBuffer;

class SkeletalPose
{
public:
    struct AffineParts
    {
        Vec3 translation;
        Quat rotation;
        Vec3 scale;
        Quat scaleRotation;
        // rotation x diag(scale) x scaleRotation, as axes (its columns), then translation.
        Coords coords;
    };

    // The parts of a bone the pose does not hold.
    static const AffineParts affineIdentity;
    static constexpr int kNumSlots = 503;

    SkeletalPose() = default;
    SkeletalPose(const SkeletalPose& other);
    // Copies: the source keeps its bones.
    SkeletalPose(SkeletalPose&& other);
    ~SkeletalPose();
    SkeletalPose& operator=(const SkeletalPose& other);
    SkeletalPose& operator=(SkeletalPose&& other);

    // Empties every slot; the table stays allocated.
    void Reset();
    bool IsEmpty() const { return firstUsedSlot == kNumSlots; }

    // Stores the parts as given, coords included. With 503 other bones held, nothing is stored.
    void SetBone(const Name& name, const AffineParts& parts);
    // The bone's parts, or affineIdentity. References stay valid until the pose next changes.
    const AffineParts& GetBone(const Name& name) const;
    // The bone's transform, or the identity.
    const Coords& GetBoneCoords(const Name& name) const;
    bool ContainsBone(const Name& name) const;
    // Stores the transform's rotation (orthonormalised, its handedness kept as a scale of -1
    // along y) and origin; its scale and shear are lost.
    void SetBoneCoords(const Name& name, const Coords& coords);
    // Moves a held bone to the origin of its parent.
    void RemoveBoneTranslation(const Name& name);
    // Stores every bone of the other pose, overwriting bones of the same name.
    void Add(const SkeletalPose& other);
    // Each bone of the other pose becomes the blend from this pose's bone (identity when
    // absent) towards the other's by t; bones only this pose holds stay.
    void Blend(const SkeletalPose& other, float t);

    // The save form: u32 bone count, u32 form (1 long, 0 short), then per bone in slot order
    // u32 name, translation (three f32), packed rotation (u32) and, in the long form, scale
    // (three f32) and packed scale rotation (u32).
    void WriteData(BinaryWriter& writer, bool full) const;
    // Merges the save form's bones into the pose. False, the pose unchanged (the two header
    // words read), when the bones need more bytes than remain.
    bool ReadData(BinaryReader& reader);
    // The replication form: u32 bone count, then every bone in the long layout.
    void WriteReplicationData(NetPacketOutBuffer& buffer) const;
    // Merges the replication form's bones into the pose. False, the pose unchanged and the
    // buffer failed, when the bones need more bytes than remain.
    bool ReadReplicationData(NetPacketInBuffer& buffer);

    // A number naming the pose's present contents, never 0: it changes whenever a bone is
    // stored, moved or the pose is reset, and no two contents ever share one, so callers may
    // key cached results on it. A copy shares the number of its source.
    uint64_t GetContentStamp() const
    {
        const uint64_t stamp = contentStamp.load(std::memory_order_relaxed);
        return stamp != 0 ? stamp : DrawContentStamp();
    }

    // The bytes of the bone table; 0 before the first store.
    unsigned GetAllocatedSize() const;

    // Quaternion components as bytes (c + 1) x 127.5, clamped to [-1, 1] first, x in the low
    // byte and w in the high one; unpacked as byte / 127.5 - 1, not renormalised.
    static uint32_t PackQuat(const Quat& q);
    static Quat UnpackQuat(uint32_t packed);

    // Builds the parts' coords from the other four fields.
    static void CacheCoords(AffineParts& parts);
    // The blend from a towards b by t, coords built: translation and scale linear, both
    // rotations by Slerp. Any record with the four part fields serves.
    template <class Parts> static AffineParts Interpolate(const Parts& a, const Parts& b, float t)
    {
        const float s = 1.0f - t;
        AffineParts parts;
        parts.translation = a.translation * s + b.translation * t;
        parts.scale = a.scale * s + b.scale * t;
        parts.rotation = Slerp(a.rotation, b.rotation, t);
        parts.scaleRotation = Slerp(a.scaleRotation, b.scaleRotation, t);
        CacheCoords(parts);
        return parts;
    }

private:
    struct Slot
    {
        Name name;
        AffineParts parts;
    };

    // Visits the held bones in slot order.
    template <class Visit> void ForEachBone(Visit&& visit) const
    {
        for (int slot = firstUsedSlot; slot < kNumSlots; ++slot)
        {
            if (bones[size_t(slot)].name != Name::noName)
            {
                visit(bones[size_t(slot)]);
            }
        }
    }
    uint32_t CountBones() const;
    // The slot holding the name, or -1.
    int Find(const Name& name) const;
    // Parts with their coords built.
    static AffineParts MakeParts(const Vec3& translation, const Quat& rotation, const Vec3& scale,
                                 const Quat& scaleRotation);

    uint64_t DrawContentStamp() const;
    // Forgets the content stamp; the next GetContentStamp draws a new one.
    void Touch() { contentStamp.store(0, std::memory_order_relaxed); }

    std::unique_ptr<Slot[]> bones;
    int32_t firstUsedSlot = kNumSlots;
    // Drawn lazily, so that a pose stored bone by bone costs no shared counter per store.
    mutable std::atomic<uint64_t> contentStamp{0};
};

} // namespace GAME
