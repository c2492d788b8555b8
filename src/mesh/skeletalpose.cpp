/*
 * Stores bone transforms in a fixed hash table keyed by name, blends poses, and converts them to
 * and from a save form and a network form. Single bones are stored by SetBone, which takes the
 * parts as given, so code that changes parts must rebuild their cached coords with CacheCoords.
 * Lookups go through Find, which follows the same probe path as SetBone. Storing, moving or
 * resetting clears the content stamp, and the next request for it draws a new number from a
 * counter shared by all poses.
 */
#include "mesh/skeletalpose.h"

#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "net/netpacketbuffer.h"

#include <algorithm>

namespace GAME
{

namespace
{

// Name 4, translation 12 and packed rotation 4 bytes. The readers multiply the record size by the
// bone count to reject a count the input cannot hold.
constexpr uint32_t kShortRecordBytes = 20;
// The short record plus scale 12 and packed scale rotation 4.
constexpr uint32_t kLongRecordBytes = 36;

// Starts at 1 because a stamp of 0 means that no number has been drawn yet.
std::atomic<uint64_t> gNextContentStamp{1};

} // namespace

const SkeletalPose::AffineParts SkeletalPose::affineIdentity = {Vec3(0, 0, 0), Quat(0, 0, 0, 1),
                                                                Vec3(1, 1, 1), Quat(0, 0, 0, 1), Coords()};

// The stamp is atomic and cannot be copied directly, so its value is loaded. A source whose stamp
// is still 0 passes on 0, and the two poses then draw different numbers.
SkeletalPose::SkeletalPose(const SkeletalPose& other)
    : firstUsedSlot(other.firstUsedSlot), contentStamp(other.contentStamp.load(std::memory_order_relaxed))
{
    if (other.bones != nullptr)
    {
        bones = std::make_unique<Slot[]>(kNumSlots);
        std::copy_n(other.bones.get(), kNumSlots, bones.get());
    }
}

SkeletalPose::SkeletalPose(SkeletalPose&& other) : SkeletalPose(static_cast<const SkeletalPose&>(other)) {}

SkeletalPose::~SkeletalPose() = default;

SkeletalPose& SkeletalPose::operator=(const SkeletalPose& other)
{
    if (this == &other)
    {
        return *this;
    }
    if (other.bones != nullptr)
    {
        if (bones == nullptr)
        {
            bones = std::make_unique<Slot[]>(kNumSlots);
        }
        std::copy_n(other.bones.get(), kNumSlots, bones.get());
    }
    else
    {
        // The source has no table, so this one is emptied but stays allocated. Reset also zeroes
        // the stamp, so the source's stamp has to be copied after it.
        Reset();
    }
    firstUsedSlot = other.firstUsedSlot;
    contentStamp.store(other.contentStamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

SkeletalPose& SkeletalPose::operator=(SkeletalPose&& other)
{
    return *this = static_cast<const SkeletalPose&>(other);
}

void SkeletalPose::Reset()
{
    Touch();
    // This value alone keeps ForEachBone out of its loop, which matters while bones is null.
    firstUsedSlot = kNumSlots;
    if (bones != nullptr)
    {
        const AffineParts zero = {Vec3(0, 0, 0), Quat(0, 0, 0, 0), Vec3(0, 0, 0), Quat(0, 0, 0, 0),
                                  Coords(Vec3(), Vec3(), Vec3(), Vec3())};
        std::fill_n(bones.get(), kNumSlots, Slot{Name::noName, zero});
    }
}

// Since 503 is prime, any step from 1 to 502 visits every slot once before repeating, so the loop
// bound covers the whole table. A digest of 1000 starts at slot 497 with step 499, then tries 493
// and 489.
int SkeletalPose::Find(const Name& name) const
{
    if (bones == nullptr || name == Name::noName)
    {
        return -1;
    }
    const uint32_t h = name.GetDigest();
    const uint32_t step = h % (kNumSlots - 1) + 1;
    uint32_t slot = h % kNumSlots;
    for (int probe = 0; probe < kNumSlots; ++probe)
    {
        const Name& held = bones[slot].name;
        if (held == name)
        {
            return int(slot);
        }
        // An empty slot proves the name absent, because SetBone would have used it. This holds
        // only while bones are never removed singly: clearing one slot would hide names stored
        // further along its probe path.
        if (held == Name::noName)
        {
            return -1;
        }
        slot = (slot + step) % kNumSlots;
    }
    return -1;
}

void SkeletalPose::SetBone(const Name& name, const AffineParts& parts)
{
    // The empty marker names no bone: stored, it would read as a free slot.
    if (name == Name::noName)
    {
        return;
    }
    if (bones == nullptr)
    {
        // New slots must compare equal to Name::noName, or the probe below would find no free
        // slot.
        bones = std::make_unique<Slot[]>(kNumSlots);
    }
    Touch();
    const uint32_t h = name.GetDigest();
    const uint32_t step = h % (kNumSlots - 1) + 1;
    uint32_t slot = h % kNumSlots;
    for (int probe = 0; probe < kNumSlots; ++probe)
    {
        Slot& held = bones[slot];
        // Takes the first slot that holds this name or is empty, so a name is never stored twice
        // and Find stops at the same slot.
        if (held.name == name || held.name == Name::noName)
        {
            held.name = name;
            held.parts = parts;
            // Only ever lowered here: stores into slots 497, 493 and 500 take it from 503 to 497,
            // then 493, where it stays.
            firstUsedSlot = std::min(firstUsedSlot, int32_t(slot));
            return;
        }
        slot = (slot + step) % kNumSlots;
    }
}

const SkeletalPose::AffineParts& SkeletalPose::GetBone(const Name& name) const
{
    const int slot = Find(name);
    return slot < 0 ? affineIdentity : bones[size_t(slot)].parts;
}

const Coords& SkeletalPose::GetBoneCoords(const Name& name) const
{
    const int slot = Find(name);
    return slot < 0 ? Coords::Identity() : bones[size_t(slot)].parts.coords;
}

bool SkeletalPose::ContainsBone(const Name& name) const
{
    return Find(name) >= 0;
}

void SkeletalPose::SetBoneCoords(const Name& name, const Coords& coords)
{
    Coords axes = coords;
    AffineParts parts = affineIdentity;
    // A quaternion cannot express a mirroring, which shows as a negative triple product. Axes
    // (1,0,0), (0,-1,0), (0,0,1) give -1, so y is flipped to (0,1,0), the rotation becomes the
    // identity, and the scale of -1 lets CacheCoords rebuild the original y axis.
    if (Dot(axes.zAxis, Cross(axes.xAxis, axes.yAxis)) < 0.0f)
    {
        axes.yAxis = -axes.yAxis;
        parts.scale = Vec3(1, -1, 1);
    }
    axes.Orthonormalize();
    parts.rotation = Quat::FromMat3(axes);
    parts.translation = coords.origin;
    CacheCoords(parts);
    SetBone(name, parts);
}

void SkeletalPose::RemoveBoneTranslation(const Name& name)
{
    const int slot = Find(name);
    if (slot >= 0)
    {
        Touch();
        AffineParts& parts = bones[size_t(slot)].parts;
        parts.translation = Vec3(0, 0, 0);
        // Without this, GetBoneCoords would still return the old origin.
        CacheCoords(parts);
    }
}

void SkeletalPose::Add(const SkeletalPose& other)
{
    // Adding a pose to itself would store the same bones but still discard the content stamp.
    if (&other != this)
    {
        other.ForEachBone([this](const Slot& bone) { SetBone(bone.name, bone.parts); });
    }
}

void SkeletalPose::Blend(const SkeletalPose& other, float t)
{
    // Blending with itself changes nothing, and must not read slots while they are written.
    if (&other != this)
    {
        // Interpolate returns a new value, so the reference from GetBone is finished with before
        // SetBone writes that slot. At t = 0.25, a translation x of 0 here and 8 there gives 2.
        other.ForEachBone([this, t](const Slot& bone)
                          { SetBone(bone.name, Interpolate(GetBone(bone.name), bone.parts, t)); });
    }
}

void SkeletalPose::CacheCoords(AffineParts& parts)
{
    const Mat3 r = parts.rotation.ToMat3();
    const Mat3 q = parts.scaleRotation.ToMat3();
    const float scale[3] = {parts.scale.x, parts.scale.y, parts.scale.z};
    for (int column = 0; column < 3; ++column)
    {
        Vec3& axis = parts.coords.GetAxis(column);
        for (int row = 0; row < 3; ++row)
        {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
            {
                // Multiplies the three matrices in one pass, the diagonal scale entering as one
                // factor per k. With both rotations the identity and scale (2, 3, 4), column 1
                // becomes (0, 3, 0).
                sum += r(row, k) * scale[k] * q(k, column);
            }
            axis[row] = sum;
        }
    }
    parts.coords.origin = parts.translation;
}

uint32_t SkeletalPose::PackQuat(const Quat& q)
{
    uint32_t packed = 0;
    const float components[4] = {q.x, q.y, q.z, q.w};
    for (int i = 0; i < 4; ++i)
    {
        // Out of range, a component would wrap into a neighbour's byte; NaN packs as 0.
        const float c = components[i] != components[i] ? 0.0f : std::clamp(components[i], -1.0f, 1.0f);
        // The cast truncates: -1 gives 0, 0 gives 127 and 1 gives 255, so the identity rotation
        // packs as 0xFF7F7F7F.
        packed |= uint32_t((c + 1.0f) * 127.5f) << (8 * i);
    }
    return packed;
}

Quat SkeletalPose::UnpackQuat(uint32_t packed)
{
    // The factor is about 1 / 127.5. Byte 127 returns as roughly -0.004, so a component of 0 does
    // not survive the round trip exactly.
    auto component = [packed](int i) { return float((packed >> (8 * i)) & 0xFF) * 0.007843138f - 1.0f; };
    return Quat(component(0), component(1), component(2), component(3));
}

SkeletalPose::AffineParts SkeletalPose::MakeParts(const Vec3& translation, const Quat& rotation,
                                                  const Vec3& scale, const Quat& scaleRotation)
{
    AffineParts parts;
    parts.translation = translation;
    parts.rotation = rotation;
    parts.scale = scale;
    parts.scaleRotation = scaleRotation;
    // Neither byte form carries coords, so both readers build their bones here.
    CacheCoords(parts);
    return parts;
}

uint32_t SkeletalPose::CountBones() const
{
    uint32_t count = 0;
    ForEachBone([&count](const Slot&) { ++count; });
    return count;
}

void SkeletalPose::WriteData(BinaryWriter& writer, bool full) const
{
    writer.WriteUInt32(CountBones());
    writer.WriteUInt32(full ? 1u : 0u);
    ForEachBone(
        [&writer, full](const Slot& bone)
        {
            writer.WriteUInt32(bone.name.GetDigest());
            writer.WriteVec3(bone.parts.translation);
            writer.WriteUInt32(PackQuat(bone.parts.rotation));
            if (full)
            {
                writer.WriteVec3(bone.parts.scale);
                writer.WriteUInt32(PackQuat(bone.parts.scaleRotation));
            }
        });
}

bool SkeletalPose::ReadData(BinaryReader& reader)
{
    const uint32_t count = reader.ReadUInt32();
    const bool full = reader.ReadUInt32() != 0;
    const uint64_t recordBytes = full ? kLongRecordBytes : kShortRecordBytes;
    // The product needs 64 bits: 119304648 long records wrap to 32 bytes in 32-bit arithmetic and
    // would pass. Checking before the loop means that a refusal comes before any bone is stored.
    if (reader.HasFailed() || uint64_t(count) * recordBytes > reader.GetRemaining())
    {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Name name;
        name.SetDigest(reader.ReadUInt32());
        Vec3 translation;
        reader.ReadVec3(translation);
        const uint32_t rotation = reader.ReadUInt32();
        // A short record's scale rotation is all zeros, whose matrix is the identity.
        Vec3 scale(1, 1, 1);
        Quat scaleRotation(0, 0, 0, 0);
        if (full)
        {
            reader.ReadVec3(scale);
            scaleRotation = UnpackQuat(reader.ReadUInt32());
        }
        // When a name occurs twice in the input, the later record wins.
        SetBone(name, MakeParts(translation, UnpackQuat(rotation), scale, scaleRotation));
    }
    return true;
}

void SkeletalPose::WriteReplicationData(NetPacketOutBuffer& buffer) const
{
    buffer.Add(CountBones());
    ForEachBone(
        [&buffer](const Slot& bone)
        {
            buffer.Add(bone.name.GetDigest());
            buffer.Add(bone.parts.translation);
            buffer.Add(PackQuat(bone.parts.rotation));
            buffer.Add(bone.parts.scale);
            buffer.Add(PackQuat(bone.parts.scaleRotation));
        });
}

bool SkeletalPose::ReadReplicationData(NetPacketInBuffer& buffer)
{
    uint32_t count = 0;
    buffer.Remove(&count);
    if (buffer.HasFailed() || uint64_t(count) * kLongRecordBytes > buffer.GetRemaining())
    {
        buffer.Fail();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t digest = 0, rotation = 0, scaleRotation = 0;
        Vec3 translation, scale;
        // The fields carry no tags, so this order must match the Add calls in
        // WriteReplicationData.
        buffer.Remove(&digest);
        buffer.Remove(&translation);
        buffer.Remove(&rotation);
        buffer.Remove(&scale);
        buffer.Remove(&scaleRotation);
        Name name;
        name.SetDigest(digest);
        SetBone(name, MakeParts(translation, UnpackQuat(rotation), scale, UnpackQuat(scaleRotation)));
    }
    return true;
}

// When the exchange fails, compare_exchange_strong writes the value already held into stamp, which
// is how the loser gets the winner's number. The loser's own number is simply never used.
uint64_t SkeletalPose::DrawContentStamp() const
{
    uint64_t stamp = contentStamp.load(std::memory_order_relaxed);
    if (stamp == 0)
    {
        const uint64_t fresh = gNextContentStamp.fetch_add(1, std::memory_order_relaxed);
        // Two readers may race to name the same contents; both then use the winner's number.
        stamp = contentStamp.compare_exchange_strong(stamp, fresh, std::memory_order_relaxed) ? fresh : stamp;
    }
    return stamp;
}

unsigned SkeletalPose::GetAllocatedSize() const
{
    return bones != nullptr ? unsigned(kNumSlots * sizeof(Slot)) : 0u;
}

} // namespace GAME
