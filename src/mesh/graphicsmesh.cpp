#include "mesh/graphicsmesh.h"

namespace GAME
{

GraphicsMesh::GraphicsMesh(BaseResourceManager* manager, const std::string& fileName)
    : FileSizeResource(manager, fileName, kResourceTypeMesh)
{
}

} // namespace GAME
