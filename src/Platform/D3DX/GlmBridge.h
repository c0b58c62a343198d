// Moves D3DX values to and from glm. A row-major D3DX matrix used with row vectors holds the same 16 floats,
// in the same order, as the column-major glm matrix that does the same transform to column vectors, so a
// matrix carries over unchanged; a D3DX product A * B is the glm product B * A.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "Platform/D3DX/D3DXMath.h"

namespace Platform::D3DXGlm {

inline glm::mat4 ToGlm(const D3DXMATRIX& matrix)
{
    return glm::make_mat4(&matrix._11);
}

inline glm::mat4 ToGlm(const D3DMATRIX& matrix)
{
    return glm::make_mat4(&matrix._11);
}

inline D3DXMATRIX FromGlm(const glm::mat4& matrix)
{
    return D3DXMATRIX(glm::value_ptr(matrix));
}

inline glm::quat ToGlm(const D3DXQUATERNION& q)
{
    glm::quat result;
    result.x = q.x;
    result.y = q.y;
    result.z = q.z;
    result.w = q.w;
    return result;
}

inline D3DXQUATERNION FromGlm(const glm::quat& q)
{
    return D3DXQUATERNION(q.x, q.y, q.z, q.w);
}

}  // namespace Platform::D3DXGlm
