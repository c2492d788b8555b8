// Seeds for the mesh information reader: the information chunks of mesh files written by our
// mesh writer, from an empty text to one with every block and key.
#include "lib/mshwriter.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// The payload of the file's one chunk, as the mesh reader hands it over.
std::string InformationChunk(const std::string& text)
{
    // The file is built only to be cut open again: mif_fuzz.cpp hands its input straight to
    // ReadMIF, so a seed must hold the bare text. The cut skips 4 bytes at the file's start and 8
    // before the payload, and must follow the writer if either size changes.
    const std::string file = GAME::BuildMshFile({{GAME::kMshChunkInformation, text}});
    return file.substr(4 + 8);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    auto write = [&dir](const char* name, const std::string& text)
    { GAME::fuzz::SaveSeed(dir / name, InformationChunk(text)); };

    write("empty.txt", "");
    // Covers a comment line, blocks closed on their own line, and a bone list with one bare and
    // one quoted name.
    write("creation.txt", "// what the mesh brings along\n"
                          "CreateEntity { entity = \"Records\\Items\\Torch.dbr\" attach = \"Grip\" }\n"
                          "SkeletonEmitterBones { Spine \"Head\" }\n");
    // Both points are called Grip, so the second meets a name already used, and it gives no origin
    // or axes. The first has an x axis of length 2.
    write("attach.txt", "AttachPoint\n{\n    name = \"Grip\"\n    parent = \"Hand\"\n"
                        "    origin = ( 0.1, 0, -0.25 )\n    xAxis = ( 0, 2, 0 )\n"
                        "    yAxis = ( -1, 0, 0 )\n    zAxis = ( 0, 0, 1 )\n}\n"
                        "AttachPoint { name = \"Grip\" parent = \"Head\" }\n");
    // Numbers and flags are quoted here while vectors stand in parentheses. A block nests inside
    // the body, and the last joint is empty, leaving every key unset.
    write(
        "ragdoll.txt",
        "RigidBodyDescription\n{\n    parentName = \"UpperArm\"\n    childName = \"LowerArm\"\n"
        "    parentOrigin = ( 1, 2, 3 )\n    parentXAxis = ( 1, 0, 0 )\n    parentYAxis = ( 0, 1, 0 )\n"
        "    parentZAxis = ( 0, 0, 1 )\n    childOrigin = ( 0, -1, 0 )\n    childXAxis = ( 1, 0, 0 )\n"
        "    childYAxis = ( 0, 1, 0 )\n    childZAxis = ( 0, 0, 1 )\n    shape = \"3\"\n"
        "    extents = ( 0.5, 0.2, 0.2 )\n    collides = \"true\"\n    mass = \"2.5\"\n"
        "    friction = \"0.8\"\n    restitution = \"0.1\"\n    adjustment = \"0\"\n"
        "    playFallSound = \"true\"\n"
        "    FusedBone { name = \"Hand\" origin = ( 0, 0, 1 ) xAxis = ( 1, 0, 0 ) yAxis = ( 0, 1, 0 )"
        " zAxis = ( 0, 0, 1 ) }\n}\n"
        "JointDescription\n{\n    rigidBody0 = \"0\"\n    rigidBody1 = \"1\"\n    jointType = \"conetwist\"\n"
        "    jointLocation = \"3\"\n    jointBasis = \"6\"\n    jointAxis0 = \"-y\"\n    loStop0 = \"-0.5\"\n"
        "    hiStop0 = \"0.5\"\n    jointAxis1 = \"z\"\n    loStop1 = \"-1\"\n    hiStop1 = \"1\"\n"
        "    breakable = \"true\"\n    breakChance = \"30\"\n}\nJointDescription {}\n");
    // Ends after two of a vector's three numbers with both blocks still open, so the reader meets
    // the end of the text at its deepest nesting.
    write("truncated.txt", "RigidBodyDescription { FusedBone { name = \"Hand\" origin = ( 0, 0");
    return 0;
}
