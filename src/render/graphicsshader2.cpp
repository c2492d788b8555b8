#include "render/graphicsshader2.h"

#include <algorithm>

namespace GAME
{

namespace
{

uint32_t FloatsPerElement(GraphicsShader2::ParameterType type)
{
    return type == GraphicsShader2::kParameterFloat3 ? 3 : 1;
}

} // namespace

GraphicsShader2::GraphicsShader2(BaseResourceManager* manager, const std::string& fileName)
    : FileSizeResource(manager, fileName, kResourceTypeShader)
{
}

void GraphicsShader2::AddParameter(const Name& name, ParameterType type, uint32_t elements)
{
    Parameter& parameter = mParameters[name];
    parameter.type = type;
    parameter.elements = elements;
    parameter.elementsSet = 0;
    parameter.values.assign(static_cast<size_t>(elements) * FloatsPerElement(type), 0.0f);
}

bool GraphicsShader2::Set(const Name& name, ParameterType type, unsigned int element, const float* values)
{
    const auto found = mParameters.find(name);
    if (found == mParameters.end())
    {
        return true;
    }
    Parameter& parameter = found->second;
    if (parameter.type != type || element >= parameter.elements)
    {
        return false;
    }
    const uint32_t floats = FloatsPerElement(type);
    std::copy(values, values + floats, parameter.values.begin() + static_cast<size_t>(element) * floats);
    parameter.elementsSet = std::max(parameter.elementsSet, element + 1);
    return true;
}

bool GraphicsShader2::SetFloat(const Name& name, unsigned int element, float value)
{
    return Set(name, kParameterFloat, element, &value);
}

bool GraphicsShader2::SetFloat3(const Name& name, unsigned int element, const Vec3& value)
{
    const float values[3] = {value.x, value.y, value.z};
    return Set(name, kParameterFloat3, element, values);
}

const float* GraphicsShader2::GetParameterElement(const Name& name, unsigned int element) const
{
    const auto found = mParameters.find(name);
    if (found == mParameters.end() || element >= found->second.elementsSet)
    {
        return nullptr;
    }
    return found->second.values.data() + static_cast<size_t>(element) * FloatsPerElement(found->second.type);
}

} // namespace GAME
