/*
 * Turns the bytes of an animation file into one key track per bone plus event records, and samples
 * those tracks into skeletal poses. Initialize checks the tag and hands the body to LoadANMData,
 * which reads the header and the tracks and passes what is left to ReadText; a refusal at either
 * stage leaves the animation empty. Both GetPose overloads turn milliseconds into a frame position
 * and, like GetFramePose, end in SampleTrack, where the rules for looping and for running past the
 * end live. The create-entity cache has its own lifetime: Destroy leaves it alone, and
 * ReleaseCreateEntities or the destructor drops it.
 */
#include "mesh/graphicsanim.h"

#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "io/baseresourcemanager.h"
#include "io/basictextparser.h"
#include "io/binaryreader.h"
#include "io/filesystem.h"
#include "objects/objectmanager.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace GAME
{

namespace
{

// A version 1 key is a translation (12 bytes) and a rotation (16 bytes).
constexpr uint32_t kVersion1KeySize = 28;
// Version 2 adds a scale (12 bytes) and a scale rotation (16 bytes) to each key: 28 + 28 = 56.
constexpr uint32_t kVersion2KeySize = 56;
constexpr uint32_t kVersion1NameSize = 32;

// Reads one component per statement to keep the file order x, y, z, w; as arguments of a single
// constructor call the four reads could run in any order.
Quat ReadQuat(BinaryReader& reader)
{
    Quat q;
    q.x = reader.ReadFloat();
    q.y = reader.ReadFloat();
    q.z = reader.ReadFloat();
    q.w = reader.ReadFloat();
    return q;
}

// The file stores the inverse rotations of what a pose uses.
Quat Conjugate(const Quat& q)
{
    return Quat(-q.x, -q.y, -q.z, q.w);
}

// The C library's conversion, held to 32 bits.
int32_t ToInt(const std::string& text)
{
    // Text without a leading number gives 0. Where long has 64 bits, 3000000000 becomes 2147483647
    // here instead of wrapping in the cast.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

bool IsOneOf(const std::string& value, const char* a, const char* b)
{
    return value == a || value == b;
}

// The keywords that open a block in the text tail; kNone stands for every other token, which
// ReadText passes over.
enum class AnimBlock
{
    kNone,
    kCallbackPoint,
    kCreateEntity,
    kRagDollData,
};

AnimBlock BlockOf(const std::string& token)
{
    if (token == "CallbackPoint")
    {
        return AnimBlock::kCallbackPoint;
    }
    if (token == "CreateEntity")
    {
        return AnimBlock::kCreateEntity;
    }
    return token == "RagDollData" ? AnimBlock::kRagDollData : AnimBlock::kNone;
}

// Shared empty records, so that the getters can return a reference for an index past the end. The
// empty create-entity record has frame -1.
const GraphicsAnim::CallbackPoint kNoCallbackPoint{};
const GraphicsAnim::CreateEntity kNoCreateEntity{};

} // namespace

GraphicsAnim::GraphicsAnim(BaseResourceManager* manager, const std::string& fileName)
    : Resource(manager, fileName, kResourceTypeAnim)
{
}

GraphicsAnim::~GraphicsAnim()
{
    // Destroy gives back the counted memory but leaves the cached entity files, so those need
    // their own release.
    Destroy();
    ReleaseCreateEntities();
}

Resource::InitResult GraphicsAnim::Initialize(const std::string& fileName, const void* data, int size)
{
    // Drops an earlier load first, so that a reload neither appends to the old tracks nor counts
    // its bytes twice.
    Destroy();
    // A reload starts from no rag-doll settings, as a new animation does.
    ragDollEffectType.clear();
    ragDollDirection.clear();
    ragDollElevation.clear();
    ragDollPush.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    const int length = bytes != nullptr ? std::max(size, 0) : 0;
    int version = 1;
    int offset = 0;
    // A file without the tag is read as version 1 from byte 0. A tagged file of three bytes is
    // refused before its fourth byte would be read.
    if (length >= 3 && std::memcmp(bytes, "ANM", 3) == 0)
    {
        if (length < 4 || bytes[3] != 2)
        {
            LogRelease(kLogError, "Animation '%s' is not valid: the version is not 2", fileName.c_str());
            return kInitNotInitialized;
        }
        version = 2;
        offset = 4;
    }
    if (!LoadANMData(bytes + offset, length - offset, version))
    {
        LogRelease(kLogError, "Animation '%s' is not valid: its counts, names or text do not fit the file",
                   fileName.c_str());
        return kInitNotInitialized;
    }
    // Set only once the load has succeeded: Destroy subtracts exactly this number, and a refused
    // file leaves it at 0.
    dataLength = length;
    if (BaseResourceManager* manager = GetResourceManager())
    {
        manager->IncrementMemoryUsage(unsigned(dataLength));
    }
    return kInitOk;
}

// Appends to the tracks and event lists, so they must be empty beforehand; Initialize sees to that
// by calling Destroy.
bool GraphicsAnim::LoadANMData(const void* body, int size, int version)
{
    BinaryReader reader(body, body != nullptr && size > 0 ? uint32_t(size) : 0u);
    // The header is three 32-bit values: the number of tracks, the number of keys that every track
    // has, and the frames per second.
    const int32_t boneCount = reader.ReadInt32();
    const uint32_t keyCount = reader.ReadUInt32();
    const int32_t rate = reader.ReadInt32();
    const uint64_t keySize = version == 1 ? kVersion1KeySize : kVersion2KeySize;
    // Every count is held against the bytes left before anything is allocated; the product
    // cannot wrap in 64 bits.
    bool ok = !reader.HasFailed() && boneCount >= 0 && keyCount <= uint32_t(INT32_MAX) &&
              uint64_t(boneCount) * keyCount * keySize <= reader.GetRemaining();
    for (int32_t b = 0; ok && b < boneCount; ++b)
    {
        auto track = std::make_unique<Track>();
        if (version == 1)
        {
            // One byte longer than the field and filled with zeros, so a name that uses all 32
            // bytes still ends in a zero.
            char field[kVersion1NameSize + 1] = {};
            ok = reader.ReadBytes(field, kVersion1NameSize);
            track->boneName = field;
        }
        else
        {
            // The length is held against the bytes left.
            ok = reader.ReadString(track->boneName);
        }
        // The names have used up bytes since the header was checked, so each track's keys are
        // checked again before they are allocated. 100 keys of version 2 need 5600 bytes.
        if (!ok || uint64_t(keyCount) * keySize > reader.GetRemaining())
        {
            ok = false;
            break;
        }
        track->bone = Name::Create(track->boneName.c_str());
        track->keyCount = int32_t(keyCount);
        track->keys = std::make_unique<Key[]>(keyCount);
        for (uint32_t k = 0; k < keyCount; ++k)
        {
            Key& key = track->keys[k];
            reader.ReadVec3(key.translation);
            // Conjugated once on loading, so that sampling can use the keys as they are.
            key.rotation = Conjugate(ReadQuat(reader));
            if (version == 1)
            {
                // Version 1 has no scale; unit scale and a default rotation let SampleTrack treat
                // both versions alike.
                key.scale = Vec3(1.0f, 1.0f, 1.0f);
                key.scaleRotation = Quat();
            }
            else
            {
                reader.ReadVec3(key.scale);
                key.scaleRotation = Conjugate(ReadQuat(reader));
            }
        }
        tracks.push_back(std::move(track));
    }
    frameCount = keyCount;
    frameRate = rate;
    // Whatever follows the last track is the text tail. A file that ends with its tracks is legal
    // and has no events.
    if (ok && reader.GetRemaining() > 0)
    {
        ok = ReadText(reinterpret_cast<const char*>(reader.GetCursor()), reader.GetRemaining());
    }
    if (!ok)
    {
        // A refused file keeps nothing, so a failed animation never half-plays.
        Destroy();
    }
    return ok;
}

// Reads blocks of the form keyword { key = value ... }. For example, CallbackPoint { name = Step
// frame = 12 } adds one callback point named Step at frame 12.
bool GraphicsAnim::ReadText(const char* text, uint32_t length)
{
    BasicTextParser<char> parser(text, length);
    parser.SetStripQuotes(true);
    // An empty token counts as the end only when the parser has also run out of text, so an empty
    // quoted value does not stop the reading.
    auto ended = [&parser](const std::string& token) { return token.empty() && parser.IsAtEnd(); };
    for (std::string token = parser.GetToken(); !ended(token); token = parser.GetToken())
    {
        const AnimBlock block = BlockOf(token);
        if (block == AnimBlock::kNone)
        {
            continue;
        }
        if (parser.GetToken() != "{")
        {
            return false;
        }
        // Both records start fresh for each block; the block's keyword decides which one is filled
        // and whether it is kept below.
        CallbackPoint point;
        CreateEntity create;
        std::string key = parser.GetToken();
        // Each pass reads at least the "=", so a block cut short ends at the end of the text.
        while (key != "}" && !ended(key))
        {
            if (parser.GetToken() != "=")
            {
                return false;
            }
            std::string value = parser.GetToken();
            bool known = true;
            if (block == AnimBlock::kCallbackPoint && key == "name")
            {
                point.name = Name::Create(value.c_str());
                point.nameText = value;
            }
            else if (block == AnimBlock::kCallbackPoint && key == "frame")
            {
                point.frame = ToInt(value);
            }
            else if (block == AnimBlock::kCreateEntity && key == "frame")
            {
                create.frame = ToInt(value);
            }
            else if (block == AnimBlock::kCreateEntity && key == "entity")
            {
                // Normalised once here, so that the cache request and its later release use the
                // same spelling.
                NormalizeFileName(value);
                create.entityFile = value;
            }
            else if (block == AnimBlock::kCreateEntity && key == "attach")
            {
                create.attachPoint = value;
            }
            else if (block == AnimBlock::kRagDollData && key == "effectType")
            {
                // Rag-doll values go straight into the members, so a second block replaces the
                // keys it names and leaves the others.
                ragDollEffectType = value;
            }
            else if (block == AnimBlock::kRagDollData && key == "direction")
            {
                ragDollDirection = value;
            }
            else if (block == AnimBlock::kRagDollData && key == "elevation")
            {
                ragDollElevation = value;
            }
            else if (block == AnimBlock::kRagDollData && key == "push")
            {
                ragDollPush = value;
            }
            else
            {
                known = false;
            }
            // After a key the block does not know, its value's token is read as the next key.
            key = known ? parser.GetToken() : std::move(value);
        }
        // A callback point without a name is dropped. So is a create-entity block without a frame,
        // because its frame is still the default -1.
        if (block == AnimBlock::kCallbackPoint && point.name != Name::noName)
        {
            callbackPoints.push_back(std::move(point));
        }
        else if (block == AnimBlock::kCreateEntity && create.frame != -1)
        {
            createEntities.push_back(std::move(create));
        }
        else if (block == AnimBlock::kRagDollData)
        {
            // Unknown settings cause a warning but are kept, and the file still loads. The
            // comparison is case sensitive, and an empty setting is legal.
            const bool legal =
                (ragDollDirection.empty() || IsOneOf(ragDollDirection, "Push", "Pull")) &&
                (ragDollElevation.empty() || IsOneOf(ragDollElevation, "Upward", "Downward")) &&
                (ragDollPush.empty() || IsOneOf(ragDollPush, "Left", "Right"));
            if (!legal)
            {
                LogUncategorised(kLogWarning, "Animation '%s' has unknown rag-doll settings '%s', '%s', '%s'",
                                 GetFileName().c_str(), ragDollDirection.c_str(), ragDollElevation.c_str(),
                                 ragDollPush.c_str());
            }
        }
    }
    return true;
}

// May be called again on an empty animation: dataLength is 0 by then, so the memory count is
// lowered once per load. The rag-doll texts and the list of cached files survive it.
void GraphicsAnim::Destroy()
{
    if (dataLength != 0)
    {
        if (BaseResourceManager* manager = GetResourceManager())
        {
            manager->DecrementMemoryUsage(unsigned(dataLength));
        }
        dataLength = 0;
    }
    tracks.clear();
    frameCount = 0;
    frameRate = 0;
    callbackPoints.clear();
    createEntities.clear();
}

// Adds up the capacities of lists and strings, not just their used sizes, and holds the sum at
// UINT_MAX instead of letting it wrap.
unsigned GraphicsAnim::GetSystemMemoryUsage() const
{
    size_t bytes = sizeof *this + tracks.capacity() * sizeof(tracks[0]) +
                   callbackPoints.capacity() * sizeof(CallbackPoint) +
                   createEntities.capacity() * sizeof(CreateEntity) + ragDollEffectType.capacity() +
                   ragDollDirection.capacity() + ragDollElevation.capacity() + ragDollPush.capacity();
    for (const auto& track : tracks)
    {
        bytes += sizeof(Track) + track->boneName.capacity() + size_t(track->keyCount) * sizeof(Key);
    }
    for (const CallbackPoint& point : callbackPoints)
    {
        bytes += point.nameText.capacity();
    }
    for (const CreateEntity& create : createEntities)
    {
        bytes += create.entityFile.capacity() + create.attachPoint.capacity();
    }
    return unsigned(std::min<size_t>(bytes, UINT_MAX));
}

unsigned GraphicsAnim::GetNumBones() const
{
    EnsureAvailable();
    return unsigned(tracks.size());
}

std::string GraphicsAnim::GetBoneName(unsigned index) const
{
    EnsureAvailable();
    return index < tracks.size() ? tracks[index]->boneName : std::string();
}

// This is the number of keys per track, not a time; GetAnimSpeed gives the seconds.
unsigned GraphicsAnim::GetLength() const
{
    EnsureAvailable();
    return frameCount;
}

int GraphicsAnim::GetFrameRate() const
{
    EnsureAvailable();
    return frameRate;
}

float GraphicsAnim::GetAnimSpeed() const
{
    EnsureAvailable();
    // 90 keys at 30 frames per second give 3 seconds.
    return frameRate != 0 ? float(frameCount) / float(frameRate) : 0.0f;
}

// Takes a position in frames whose fraction blends two neighbouring keys. Without looping and with
// 10 keys, 3.25 blends keys 3 and 4 by a quarter, 9.5 stays on key 9, and 10 or more takes key 9
// directly.
SkeletalPose::AffineParts GraphicsAnim::SampleTrack(const Track& track, float frame, bool loop)
{
    // A track without keys, a position before the start or one that is not a number stands
    // in the identity.
    if (track.keyCount <= 0 || !(frame >= 0.0f))
    {
        return SkeletalPose::affineIdentity;
    }
    const Key* keys = track.keys.get();
    const int64_t last = track.keyCount - 1;
    // The floor and the fraction are taken in double, which holds every float exactly.
    const double floored = std::floor(double(frame));
    const float f = float(double(frame) - floored);
    if (!loop || last == 0)
    {
        // A looping track of one key has no loop length: it holds that key.
        if (floored >= double(track.keyCount))
        {
            // Positions at or past the key count, infinity included, end here without being turned
            // into an index.
            SkeletalPose::AffineParts parts;
            const Key& key = keys[last];
            parts.translation = key.translation;
            parts.rotation = key.rotation;
            parts.scale = key.scale;
            parts.scaleRotation = key.scaleRotation;
            SkeletalPose::CacheCoords(parts);
            return parts;
        }
        const int64_t i = int64_t(floored);
        return SkeletalPose::Interpolate(keys[i], keys[std::min(i + 1, last)], f);
    }
    if (!std::isfinite(frame))
    {
        // An infinite position has no remainder within the loop, so there is no key to choose.
        return SkeletalPose::affineIdentity;
    }
    // The last key closes the loop; each completed loop carries the track's net movement. The
    // remainder is exact in double, so the key index stays below the loop length.
    const double within = std::fmod(floored, double(last));
    // With 11 keys the loop is 10 frames long. Position 23.5 gives a remainder of 3 after 2 loops:
    // keys 3 and 4 are blended by half and both move on by twice the travel.
    const int64_t i = std::clamp<int64_t>(int64_t(within), 0, last - 1);
    const double loops = (floored - within) / double(last);
    const int64_t j = i + 1;
    const Vec3 travel = keys[last].translation - keys[0].translation;
    Key a = keys[i];
    // At the seam the second key wraps to key 0 and counts one more loop. With 11 keys, position
    // 29.5 blends key 9 with key 0 plus three travels, which lies where key 10 plus two travels
    // does, so the movement has no jump.
    Key b = keys[j % last];
    a.translation += travel * float(loops);
    b.translation += travel * float(loops + double(j / last));
    return SkeletalPose::Interpolate(a, b, f);
}

// Sets only the bones that have a track; this code does not touch the pose's other bones.
void GraphicsAnim::GetFramePose(SkeletalPose& pose, float frame, bool loop) const
{
    EnsureAvailable();
    for (const auto& track : tracks)
    {
        pose.SetBone(track->bone, SampleTrack(*track, frame, loop));
    }
}

void GraphicsAnim::GetPose(SkeletalPose& pose, float timeMs, bool loop) const
{
    EnsureAvailable();
    // At 30 frames per second, 500 ms is frame 15. A frame rate of 0 keeps every time at frame 0.
    GetFramePose(pose, float(frameRate) * timeMs * 0.001f, loop);
}

void GraphicsAnim::GetPose(SkeletalPose& pose, float timeMs, bool loop, const Name& bone) const
{
    EnsureAvailable();
    const float frame = float(frameRate) * timeMs * 0.001f;
    // The search goes on after a match, so when two tracks name the same bone the later one is set
    // last, as in GetFramePose.
    for (const auto& track : tracks)
    {
        if (track->bone == bone)
        {
            pose.SetBone(bone, SampleTrack(*track, frame, loop));
        }
    }
}

// Uses the first track of the bone that has keys; a single key gives a zero movement. The unnamed
// flag has no effect.
void GraphicsAnim::GetBoneCoords(const Name& bone, Vec3& out, bool) const
{
    EnsureAvailable();
    for (const auto& track : tracks)
    {
        if (track->bone == bone && track->keyCount > 0)
        {
            out = track->keys[size_t(track->keyCount) - 1].translation - track->keys[0].translation;
            return;
        }
    }
}

unsigned GraphicsAnim::GetNumCallbackPoints() const
{
    EnsureAvailable();
    return unsigned(callbackPoints.size());
}

// The reference points into the list, so it lasts only until the animation is destroyed or loaded
// again.
const GraphicsAnim::CallbackPoint& GraphicsAnim::GetCallbackPoint(unsigned index) const
{
    EnsureAvailable();
    return index < callbackPoints.size() ? callbackPoints[index] : kNoCallbackPoint;
}

unsigned GraphicsAnim::GetNumCreateEntity() const
{
    EnsureAvailable();
    return unsigned(createEntities.size());
}

const GraphicsAnim::CreateEntity& GraphicsAnim::GetCreateEntity(unsigned index) const
{
    EnsureAvailable();
    return index < createEntities.size() ? createEntities[index] : kNoCreateEntity;
}

void GraphicsAnim::CacheCreateEntities() const
{
    EnsureAvailable();
    if (createEntitiesCached)
    {
        return;
    }
    // One reference is taken per record: a file named by two records is cached twice and later
    // released twice. The name is copied so that the release does not depend on the lists.
    for (const CreateEntity& create : createEntities)
    {
        ObjectManager::Get()->CacheObjectEx(create.entityFile, nullptr, 0);
        cachedFiles.push_back(create.entityFile);
    }
    createEntitiesCached = true;
}

// Works from the copied names alone and so does not need the animation to be loaded. Without an
// earlier CacheCreateEntities it does nothing.
void GraphicsAnim::ReleaseCreateEntities() const
{
    if (!createEntitiesCached)
    {
        return;
    }
    for (const std::string& file : cachedFiles)
    {
        ObjectManager::Get()->Release(file);
    }
    cachedFiles.clear();
    createEntitiesCached = false;
}

} // namespace GAME
