// The mesh information text, chunk 3 of a mesh file: blocks of tokens, each a keyword, "{",
// entries and "}". Keywords and keys are case-sensitive; unknown top-level tokens are passed.
//   CreateEntity { entity = "Records\Sword.dbr" attach = "Grip" }
//   SkeletonEmitterBones { Spine Head }
//   AttachPoint { name = "Grip" parent = "Hand" origin = ( 0, 0, 1 ) xAxis = ( 1, 0, 0 ) }
//   RigidBodyDescription { parentName = "Arm" childName = "Hand" mass = "2"
//                          FusedBone { name = "Finger" origin = ( 0, 0, 1 ) } }
//   JointDescription { rigidBody0 = "0" rigidBody1 = "1" jointType = "hinge" }
// In the last three an entry is a key, a separator (written "="; any token is passed), then the
// value: a text (quoted or one word), a vector "( x , y , z )", or a number written as text.
// The tokenizer never passes the end of the text, and every block ends at the end of the text
// with a failure, so no text can make the reader loop or overrun.
#include "mesh/graphicsmesh.h"

#include "io/basictextparser.h"
#include "io/filesystem.h"
#include "physics/physicsutil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace GAME
{

namespace
{

// Reads the information text with one cursor, mParser, which the methods only move forward. Read
// picks a block method by keyword. That method takes entries up to "}" and returns false once Fail
// has stored a reason, and the false travels straight up to ReadMIF. A block method that succeeds
// has to leave the cursor just past its own "}", or Read would take the rest of the block for
// top-level tokens.
class InformationReader
{
public:
    InformationReader(const char* text, uint32_t length) : mParser(text, length)
    {
        // Keys and bone names are compared and stored as GetToken gives them, so the quotes have
        // to be gone by then.
        mParser.SetStripQuotes(true);
    }

    bool Read(GraphicsMesh::MIFData& data);
    const std::string& GetError() const { return mError; }

private:
    bool ReadCreateEntity(GraphicsMesh::MIFData& data);
    bool ReadSkeletonEmitterBones(GraphicsMesh::MIFData& data);
    bool ReadAttachPoint(GraphicsMesh::MIFData& data);
    bool ReadRigidBody(GraphicsMesh::MIFData& data);
    bool ReadFusedBone(RigidBodyDescription& body);
    bool ReadJoint(GraphicsMesh::MIFData& data);

    // The next token of a block; false when the text ends before the block's "}".
    bool NextInBlock(std::string& token, const char* block);
    // True when the next token is "{" (or "=" for an entry); else false with the reason.
    bool Expect(const char* token, const char* after);
    // Gives false in every case, so that a caller can store the reason and leave in one statement,
    // as in return Fail(...).
    bool Fail(const std::string& what);

    // Numbers and flags are read through here as well, so mass = "2" and mass = 2 give the same
    // value.
    std::string TextValue() { return mParser.GetDelimitedToken('"', '"', true); }
    // Components that do not parse keep their value.
    void VectorValue(Vec3& value);
    // A vector scaled to unit length; the zero vector stays zero.
    void UnitVectorValue(Vec3& value);
    // The text keeps the value when it does not parse as a number.
    void FloatValue(float& value);
    // The leading digits as a number (0 without any), held in the 32-bit range.
    int32_t IntegerValue();
    // Only the exact word counts: "True", "yes" and "1" all give false.
    bool FlagValue() { return TextValue() == "true"; }

    BasicTextParser<char> mParser;
    // Empty until Fail sets it. The first failure ends the reading, so a later one cannot replace
    // the reason.
    std::string mError;
};

// Blocks may come in any order and may repeat. A token that is no keyword, an empty one included,
// leaves ok true and the loop goes on to the next token.
bool InformationReader::Read(GraphicsMesh::MIFData& data)
{
    while (!mParser.IsAtEnd())
    {
        const std::string token = mParser.GetToken();
        bool ok = true;
        if (token == "CreateEntity")
        {
            ok = ReadCreateEntity(data);
        }
        else if (token == "SkeletonEmitterBones")
        {
            ok = ReadSkeletonEmitterBones(data);
        }
        else if (token == "AttachPoint")
        {
            ok = ReadAttachPoint(data);
        }
        else if (token == "RigidBodyDescription")
        {
            ok = ReadRigidBody(data);
        }
        else if (token == "JointDescription")
        {
            ok = ReadJoint(data);
        }
        // Nothing is rolled back: what the blocks before the failing one added to data stays
        // there.
        if (!ok)
        {
            return false;
        }
    }
    return true;
}

bool InformationReader::Fail(const std::string& what)
{
    // The line is the one the parser stands on when the failure is noticed, with the unexpected
    // token already taken.
    mError = "line " + std::to_string(mParser.GetLineNumber()) + ": " + what;
    return false;
}

bool InformationReader::NextInBlock(std::string& token, const char* block)
{
    // Both tests below are needed. An empty quoted text gives an empty token in the middle of a
    // block, and a "}" that is the last token of the text can leave the parser at its end although
    // the block is complete.
    token = mParser.GetToken();
    // Only the end of the text gives an empty token outside quotes.
    if (token.empty() && mParser.IsAtEnd())
    {
        return Fail(std::string("the text ends before the ") + block + " block's \"}\"");
    }
    return true;
}

bool InformationReader::Expect(const char* token, const char* after)
{
    // The token is used up whether it matches or not. A mismatch need not be put back, because the
    // callers then give up the whole text.
    if (mParser.GetToken() != token)
    {
        return Fail(std::string("\"") + token + "\" must follow " + after);
    }
    return true;
}

void InformationReader::VectorValue(Vec3& value)
{
    value.FromString(mParser.GetDelimitedToken('(', ')', false).c_str());
}

void InformationReader::UnitVectorValue(Vec3& value)
{
    VectorValue(value);
    // Measured after parsing, so a component that kept its old value is scaled along with the new
    // ones. For example, ( 0, 3, 4 ) has length 5 and becomes ( 0, 0.6, 0.8 ).
    const float length = value.Length();
    if (length > 0.0f)
    {
        value *= 1.0f / length;
    }
}

void InformationReader::FloatValue(float& value)
{
    // Parsed into a local first, so that a failed conversion cannot touch the caller's default.
    // Text after the number is ignored: "2.5kg" gives 2.5.
    float parsed = 0.0f;
    if (std::sscanf(TextValue().c_str(), "%f", &parsed) == 1)
    {
        value = parsed;
    }
}

int32_t InformationReader::IntegerValue()
{
    const std::string text = TextValue();
    // strtoll stops at the limits of long long by itself, and the next line narrows the result to
    // 32 bits: "3000000000" becomes 2147483647 and "12abc" becomes 12.
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    return int32_t(parsed < INT32_MIN ? INT32_MIN : (parsed > INT32_MAX ? INT32_MAX : parsed));
}

// Entries go into data as they are read, not at the closing "}", so a block that fails halfway
// leaves its earlier entries behind. An unknown key is passed token by token, since no separator
// is skipped for it.
bool InformationReader::ReadCreateEntity(GraphicsMesh::MIFData& data)
{
    if (!Expect("{", "CreateEntity"))
    {
        return false;
    }
    std::string key;
    while (NextInBlock(key, "CreateEntity"))
    {
        if (key == "}")
        {
            return true;
        }
        if (key == "entity")
        {
            if (!Expect("=", "entity"))
            {
                return false;
            }
            std::string entity = TextValue();
            // Normalized before it is stored, because mesh instances hand this same text to the
            // object manager both to cache the entity and to release it.
            NormalizeFileName(entity);
            data.creationEntities.push_back(std::move(entity));
        }
        else if (key == "attach")
        {
            if (!Expect("=", "attach"))
            {
                return false;
            }
            // The entity and attach lists grow independently, each in the order of the text.
            // Nothing here ties an entity to an attach point except its place in the list.
            data.creationAttachPoints.push_back(TextValue());
        }
    }
    return false;
}

bool InformationReader::ReadSkeletonEmitterBones(GraphicsMesh::MIFData& data)
{
    // Each block replaces the list, so of two blocks the later one counts. Without a block the
    // list keeps what the caller passed in.
    data.skeletonEmitterBones.clear();
    if (!Expect("{", "SkeletonEmitterBones"))
    {
        return false;
    }
    std::string bone;
    while (NextInBlock(bone, "SkeletonEmitterBones"))
    {
        // Bones are bare tokens with no key or separator, so whatever is not "}" is stored as a
        // name.
        if (bone == "}")
        {
            return true;
        }
        data.skeletonEmitterBones.push_back(bone);
    }
    return false;
}

bool InformationReader::ReadAttachPoint(GraphicsMesh::MIFData& data)
{
    if (!Expect("{", "AttachPoint"))
    {
        return false;
    }
    AttachPoint point;
    std::string key;
    while (NextInBlock(key, "AttachPoint"))
    {
        if (key == "}")
        {
            // A block without a name is dropped without a failure, because points are filed under
            // their name. Reading goes on behind it.
            if (point.name != Name::noName)
            {
                data.AddAttachPoint(point.name, point);
            }
            return true;
        }
        // Passes the separator, whatever it is. CreateEntity is stricter and fails unless it finds
        // "=".
        mParser.GetToken();
        if (key == "name")
        {
            point.nameText = TextValue();
            point.name = Name::Create(point.nameText.c_str());
        }
        else if (key == "parent")
        {
            point.parentText = TextValue();
            point.parent = Name::Create(point.parentText.c_str());
        }
        else if (key == "origin")
        {
            VectorValue(point.coords.origin);
        }
        else if (key == "xAxis")
        {
            // Attach point axes are brought to unit length, whereas those of rigid bodies and
            // fused bones are stored as written.
            UnitVectorValue(point.coords.xAxis);
        }
        else if (key == "yAxis")
        {
            UnitVectorValue(point.coords.yAxis);
        }
        else if (key == "zAxis")
        {
            UnitVectorValue(point.coords.zAxis);
        }
    }
    return false;
}

bool InformationReader::ReadRigidBody(GraphicsMesh::MIFData& data)
{
    RigidBodyDescription body;
    // Both frames start as Identity, so an origin or axis that the block leaves out keeps its
    // identity value.
    body.parentCoords = Coords::Identity();
    body.childCoords = Coords::Identity();
    if (!Expect("{", "RigidBodyDescription"))
    {
        return false;
    }
    std::string key;
    while (NextInBlock(key, "RigidBodyDescription"))
    {
        if (key == "}")
        {
            // The body reaches data only when its block is closed. Moving it is fine, as the
            // method returns at once and does not use it again.
            data.rigidBodies.push_back(std::move(body));
            return true;
        }
        // Before a fused bone this passes its "{".
        mParser.GetToken();
        if (key == "parentName")
        {
            body.parentNameText = TextValue();
            body.parentName = Name::Create(body.parentNameText.c_str());
        }
        else if (key == "childName")
        {
            body.childNameText = TextValue();
            body.childName = Name::Create(body.childNameText.c_str());
        }
        else if (key == "parentOrigin")
        {
            VectorValue(body.parentCoords.origin);
        }
        else if (key == "parentXAxis")
        {
            VectorValue(body.parentCoords.xAxis);
        }
        else if (key == "parentYAxis")
        {
            VectorValue(body.parentCoords.yAxis);
        }
        else if (key == "parentZAxis")
        {
            VectorValue(body.parentCoords.zAxis);
        }
        else if (key == "childOrigin")
        {
            VectorValue(body.childCoords.origin);
        }
        else if (key == "childXAxis")
        {
            VectorValue(body.childCoords.xAxis);
        }
        else if (key == "childYAxis")
        {
            VectorValue(body.childCoords.yAxis);
        }
        else if (key == "childZAxis")
        {
            VectorValue(body.childCoords.zAxis);
        }
        else if (key == "shape")
        {
            body.shape = PhysicsShape(IntegerValue());
        }
        else if (key == "extents")
        {
            VectorValue(body.extents);
        }
        else if (key == "collides")
        {
            body.collides = FlagValue();
        }
        else if (key == "mass")
        {
            FloatValue(body.mass);
        }
        else if (key == "friction")
        {
            FloatValue(body.friction);
        }
        else if (key == "restitution")
        {
            FloatValue(body.restitution);
        }
        else if (key == "adjustment")
        {
            FloatValue(body.adjustment);
        }
        else if (key == "playFallSound")
        {
            body.playFallSound = FlagValue();
        }
        else if (key == "FusedBone" && !ReadFusedBone(body))
        {
            // mError already holds the reason from the fused bone. The body read so far is local
            // and is dropped with it.
            return false;
        }
    }
    return false;
}

// The caller must already have passed the "{": ReadRigidBody does so with the token it skips after
// every key. The bone joins the body only at its own "}".
bool InformationReader::ReadFusedBone(RigidBodyDescription& body)
{
    FusedBone bone;
    // Unlike the body's two frames, this one does not start as Identity: an axis the block leaves
    // out keeps the value of Vec3().
    bone.coords = Coords(Vec3(), Vec3(), Vec3(), Vec3());
    std::string key;
    while (NextInBlock(key, "FusedBone"))
    {
        if (key == "}")
        {
            body.fusedBones.push_back(std::move(bone));
            return true;
        }
        mParser.GetToken();
        if (key == "name")
        {
            bone.nameText = TextValue();
            bone.name = Name::Create(bone.nameText.c_str());
        }
        else if (key == "origin")
        {
            VectorValue(bone.coords.origin);
        }
        else if (key == "xAxis")
        {
            VectorValue(bone.coords.xAxis);
        }
        else if (key == "yAxis")
        {
            VectorValue(bone.coords.yAxis);
        }
        else if (key == "zAxis")
        {
            VectorValue(bone.coords.zAxis);
        }
    }
    return false;
}

bool InformationReader::ReadJoint(GraphicsMesh::MIFData& data)
{
    if (!Expect("{", "JointDescription"))
    {
        return false;
    }
    // Every key is optional. One that is left out, or a number read by FloatValue that does not
    // parse, keeps the value from Zero().
    JointDescription joint = JointDescription::Zero();
    std::string key;
    while (NextInBlock(key, "JointDescription"))
    {
        if (key == "}")
        {
            data.joints.push_back(joint);
            return true;
        }
        mParser.GetToken();
        if (key == "rigidBody0")
        {
            joint.rigidBody0 = IntegerValue();
        }
        else if (key == "rigidBody1")
        {
            joint.rigidBody1 = IntegerValue();
        }
        else if (key == "jointType")
        {
            // The joint type and the axes are words that PhysicsUtil turns into values, as in
            // "hinge". The bodies, location and basis are plain integers.
            joint.jointType = PhysicsUtil::ToJointType(TextValue().c_str());
        }
        else if (key == "jointLocation")
        {
            joint.jointLocation = IntegerValue();
        }
        else if (key == "jointBasis")
        {
            joint.jointBasis = IntegerValue();
        }
        else if (key == "jointAxis0")
        {
            joint.jointAxis0 = PhysicsUtil::ToJointAxis(TextValue().c_str());
        }
        else if (key == "loStop0")
        {
            FloatValue(joint.loStop0);
        }
        else if (key == "hiStop0")
        {
            FloatValue(joint.hiStop0);
        }
        else if (key == "jointAxis1")
        {
            joint.jointAxis1 = PhysicsUtil::ToJointAxis(TextValue().c_str());
        }
        else if (key == "loStop1")
        {
            FloatValue(joint.loStop1);
        }
        else if (key == "hiStop1")
        {
            FloatValue(joint.hiStop1);
        }
        else if (key == "breakable")
        {
            joint.breakable = FlagValue();
        }
        else if (key == "breakChance")
        {
            joint.breakChance = IntegerValue();
        }
    }
    return false;
}

} // namespace

// Fills data from the text and returns false at the first malformed block, with the reason in
// error if the caller passed one. The four lists cleared here start afresh on each call. Attach
// points are added to those data already holds, and the emitter bones change only if their block
// appears. After a failure data holds whatever was read up to that point.
bool GraphicsMesh::ReadMIF(MIFData& data, const char* text, uint32_t length, std::string* error)
{
    data.rigidBodies.clear();
    data.joints.clear();
    data.creationAttachPoints.clear();
    data.creationEntities.clear();
    InformationReader reader(text, length);
    if (reader.Read(data))
    {
        return true;
    }
    if (error != nullptr)
    {
        *error = reader.GetError();
    }
    return false;
}

} // namespace GAME
