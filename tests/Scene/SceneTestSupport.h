// Helpers of the scene tests: packs as bytes, files over bytes, matrices and vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DX.h"
#include "Support/LogWatch.h"
#include "Utils/Storage.h"

namespace SceneTest {

using TestSupport::LogWatch;

// Copies each character of the text as one byte, with no terminator added.
inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Wraps the bytes in a storage file so readers can be tested without touching disk.
inline Storage::CSSSFile FileOver(const std::string& bytes)
{
    return Storage::CSSSFile(Bytes(bytes));
}

// D3DX matrices use row vectors, so the offset lands in _41, _42 and _43, which is where the tests
// read positions.
inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX matrix;
    D3DXMatrixTranslation(&matrix, x, y, z);
    return matrix;
}

// Checks each component separately, so a failure names the axis that is off; the default tolerance
// is 1e-4.
inline void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A fresh identity matrix, used as the neutral transform for lights and objects.
inline D3DXMATRIX Identity()
{
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    return matrix;
}

}  // namespace SceneTest
