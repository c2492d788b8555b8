// Vectors parsed from record text (" ( x , y , z ) "), then thrown at the geometric queries:
// whatever the floats (NaN, infinities, zero vectors), no query may crash or misbehave.
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/math/intersect.h"
#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"
#include "engine/math/vec3.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace GAME;

// Uses the input twice, as text for one parsed vector and as raw bytes for a pool of 48 floats,
// then builds a ray, boxes, a sphere and a frustum from overlapping parts of that pool. The
// queries run on these shapes and their results go into volatile variables, so the calls cannot be
// optimised away as unused. No result is compared with an expected value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Vec3 parsed(1, 2, 3);
    parsed.FromString(text.c_str());

    // The raw bytes as up to 48 floats, padded with the parsed vector.
    float f[48];
    for (int i = 0; i < 48; ++i)
    {
        f[i] = parsed[i % 3];
    }
    // Copies at most 192 bytes. After a 12-byte input f[0] to f[2] come from the data, while f[3]
    // onwards still repeat the parsed vector.
    std::memcpy(f, data, size < sizeof f ? size : sizeof f);
    auto v = [&f](int i) { return Vec3(f[i], f[i + 1], f[i + 2]); };

    const Ray ray(v(0), v(3));
    const ABBox box(v(6), v(9));
    Coords coords(v(12), v(15), v(18), v(21));
    const OBBox obb(coords, box);
    const Sphere sphere(v(24), f[27]);
    Frustum frustum;
    // The last plane reads f[40] to f[42] and f[28], so every index stays inside the pool.
    for (int i = 0; i < 5; ++i)
    {
        frustum.AddPlane(Plane(v(28 + 3 * i), f[(i * 7) % 48]));
    }
    volatile float sink = 0;
    sink = sink + box.GetIntersection(ray) + obb.GetIntersection(ray) + sphere.GetIntersection(ray);
    sink = sink + Plane(v(0), v(3), v(6)).GetIntersection(ray);
    Vec3 hit;
    sink = sink + IntersectRayPlane(ray.origin, ray.direction, frustum.planes[0], hit);
    // Joined with ^ because && or || would stop at the first deciding result and leave later
    // queries unrun.
    volatile bool b = box.IntersectsSphere(sphere) ^ box.IntersectsOBBox(obb) ^
                      box.IntersectsTriangle(v(0), v(3), v(6)) ^ obb.IntersectsTriangle(v(9), v(12), v(15)) ^
                      box.IntersectsFrustum(frustum) ^ obb.IntersectsFrustum(frustum) ^
                      box.ClipIntersectsFrustum(frustum) ^ obb.ClipIntersectsFrustum(frustum) ^
                      frustum.ContainsPoint(parsed) ^ v(0).IsInsideTriangle(v(3), v(6), v(9), v(12)) ^
                      TestSphereInCone(v(0), v(3), f[6], v(9), f[12], true);
    (void)b;
    Ray line;
    frustum.planes[0].IntersectPlane(frustum.planes[1], line);
    // Comes after the box queries so that they meet the axes as the input gave them, skewed or
    // zero.
    coords.Orthonormalize();
    sink = sink + coords.GetInverse().origin.x + parsed.GetPerpendicular().x;
    return 0;
}
