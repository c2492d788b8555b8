// Mesh files over any bytes, through the headless device in-process: every chunk reader, the
// index checks and the palette rewrite. A mesh that loads must hold only what its checks allow.
#include "mesh/graphicsmesh.h"
#include "render_headless/headlessdevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GAME::HeadlessDevice device;
    GAME::GraphicsMesh mesh(nullptr, "meshes/fuzz.msh", &device);
    const int length = static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF));
    const GAME::Resource::InitResult result = mesh.Initialize(mesh.GetFileName(), data, length);
    if (result != GAME::Resource::kInitOk && result != GAME::Resource::kInitPartial)
    {
        // A refused mesh keeps nothing.
        if (mesh.GetNumBones() != 0 || mesh.GetNumVertices() != 0 || mesh.GetVertexBuffer() != nullptr ||
            mesh.GetFaceSet(0) != nullptr)
        {
            __builtin_trap();
        }
        return 0;
    }
    for (int i = 0; i < mesh.GetNumFaceSets(); ++i)
    {
        const GAME::GraphicsMesh::FaceSet* set = mesh.GetFaceSet(unsigned(i));
        if (set->material < 0 || set->material >= mesh.GetNumMaterials() ||
            int64_t(set->firstFace) + set->faceCount > int64_t(mesh.GetMeshRenderInfo().faceCount))
        {
            __builtin_trap();
        }
        for (uint32_t bone : set->bones)
        {
            if (bone >= uint32_t(mesh.GetNumBones()))
            {
                __builtin_trap();
            }
        }
    }
    for (int i = 0; i < mesh.GetNumBones(); ++i)
    {
        const int parent = mesh.GetBone(i)->parent;
        if (parent >= mesh.GetNumBones())
        {
            __builtin_trap();
        }
    }
    if (mesh.GetNumSections() < 1)
    {
        __builtin_trap();
    }
    return 0;
}
