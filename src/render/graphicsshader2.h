#pragma once
// A shader resource. First version: it records its file's size and keeps named parameters with
// their values; reading parameters, values and styles from the file, and applying them to the
// device, come with the renderer's shaders.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/vec3.h"
#include "io/fileresource.h"

#include <cstdint>

namespace GAME
{

class GraphicsShader2 : public FileSizeResource
{
public:
    // The parameter types the setters of this version accept.
    enum ParameterType : uint32_t
    {
        kParameterFloat3 = 9,
        kParameterFloat = 10,
    };

    GraphicsShader2(BaseResourceManager* manager, const std::string& fileName);

    // Enters a parameter of the type with room for `elements` elements, none set; replaces an
    // earlier one of the same name. The shader file's parameter chunk does this on load.
    void AddParameter(const Name& name, ParameterType type, uint32_t elements);
    bool HasParameter(const Name& name) const { return mParameters.count(name) != 0; }

    // Store element `element` of the named parameter for the next draw with this shader. A name
    // the shader does not have changes nothing (true); a parameter of another type or an element
    // past its count is refused (false).
    bool SetFloat(const Name& name, unsigned int element, float value);
    bool SetFloat3(const Name& name, unsigned int element, const Vec3& value);
    // The floats of one element; null for an unknown name or an element past those set.
    const float* GetParameterElement(const Name& name, unsigned int element) const;

private:
    struct Parameter
    {
        ParameterType type = kParameterFloat;
        uint32_t elements = 0;
        uint32_t elementsSet = 0;
        mem::vector<float> values;
    };

    bool Set(const Name& name, ParameterType type, unsigned int element, const float* values);

    mem::map<Name, Parameter> mParameters;
};

} // namespace GAME
