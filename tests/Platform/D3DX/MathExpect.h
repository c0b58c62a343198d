// Element-wise comparisons of D3DX values with a float tolerance, naming the element that differs.
#pragma once

#include <gtest/gtest.h>

#include "Platform/D3DX/D3DX.h"

// Absolute tolerance handed to EXPECT_NEAR for every element.
inline constexpr float kTolerance = 1e-5f;

inline void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance = kTolerance)
{
    // Failures name the element one-based, as the D3DX members are named: row 2, column 3 prints
    // "_34".
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(actual.m[row][column], expected.m[row][column], tolerance)
                << "element _" << row + 1 << column + 1;
}

inline void ExpectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

inline void ExpectPlaneNear(const D3DXPLANE& actual, const D3DXPLANE& expected, float tolerance = kTolerance)
{
    EXPECT_NEAR(actual.a, expected.a, tolerance) << "a";
    EXPECT_NEAR(actual.b, expected.b, tolerance) << "b";
    EXPECT_NEAR(actual.c, expected.c, tolerance) << "c";
    EXPECT_NEAR(actual.d, expected.d, tolerance) << "d";
}

// D3DXVec3TransformCoord treats the point as having w = 1 and divides the result by the
// transformed w.
inline D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& point, const D3DXMATRIX& matrix)
{
    D3DXVECTOR3 result;
    // Dereferences the pointer D3DXVec3TransformCoord returns, which points at result.
    return *D3DXVec3TransformCoord(&result, &point, &matrix);
}

inline D3DXMATRIX Identity()
{
    D3DXMATRIX identity;
    return *D3DXMatrixIdentity(&identity);
}
