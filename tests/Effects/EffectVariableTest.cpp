/*
 * Checks EffectVariable's observable behaviour, with the global log captured by a LogWatch made
 * just before the code under test runs. A variable starts untyped with zero values and the
 * identity matrix. Its first typed set fixes the type, and later sets of another kind are ignored
 * without a message. Array setters keep the caller's pointer and cut the count to the capacity set
 * beforehand, logging owner and variable. Dump writes one exact text form for each type.
 */
#include <gtest/gtest.h>

#include <string>

#include "Effects/EffectVariable.h"
#include "Support/LogWatch.h"

using TestSupport::LogWatch;

namespace {

// Fills the 16 floats from _11 to _44 with consecutive values, indexing from &_11 as one
// contiguous block, so Counting(1) gives 1, 2, ..., 16 in row order.
D3DXMATRIX Counting(float start)
{
    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i)
        (&m._11)[i] = start + float(i);
    return m;
}

// Makes a pointer that is only stored and compared, never dereferenced, so a plain address is
// enough to tell two textures apart.
IDirect3DBaseTexture9* FakeTexture(uintptr_t address)
{
    return reinterpret_cast<IDirect3DBaseTexture9*>(address);
}

}  // namespace

TEST(EffectVariable, StartsUndefinedWithZeroValuesAndTheIdentity)
{
    EffectVariable variable("Colour", "Water");
    EXPECT_EQ(variable.GetType(), TVUndefined);
    EXPECT_EQ(variable.GetName(), "Colour");
    EXPECT_EQ(variable.GetOwnerName(), "Water");
    EXPECT_EQ(variable.GetDWORD(), 0u);
    EXPECT_EQ(*variable.GetVector(), D3DXVECTOR4(0, 0, 0, 0));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(*variable.GetMatrix(), identity);
    // GetTexture returns the address of the stored pointer, so the test dereferences it to see the
    // null held by a fresh variable.
    EXPECT_EQ(*variable.GetTexture(), nullptr);
    EXPECT_EQ(variable.GetMatrixArray(), nullptr);
    EXPECT_EQ(variable.GetVectorCount(), 0u);
    EXPECT_EQ(variable.GetArrayCapacity(), 0u);
}

TEST(EffectVariable, TheFirstTypedSetFixesTheTypeAndOtherKindsAreDroppedSilently)
{
    LogWatch log;
    EffectVariable variable("V", "E");
    variable = DWORD(7);
    variable.SetVector(D3DXVECTOR4(1, 2, 3, 4));
    variable.SetMatrix(Counting(1));
    variable = FakeTexture(0x1000);
    EXPECT_EQ(variable.GetType(), TVDWORD);
    EXPECT_EQ(variable.GetDWORD(), 7u);
    EXPECT_EQ(*variable.GetVector(), D3DXVECTOR4(0, 0, 0, 0));
    EXPECT_EQ(*variable.GetTexture(), nullptr);
    variable.SetDWORD(9);
    EXPECT_EQ(variable.GetDWORD(), 9u);
    // Empty text shows that the vector, matrix and texture sets were dropped without any log line.
    EXPECT_EQ(log.PlainText(), "");

    // The same rule from the other side: once a texture fixes the type, a DWORD set leaves the
    // DWORD at 0.
    EffectVariable texture("T", "E");
    texture.SetTexture(FakeTexture(0x2000));
    texture.SetDWORD(3);
    EXPECT_EQ(texture.GetType(), TVTexture);
    EXPECT_EQ(*texture.GetTexture(), FakeTexture(0x2000));
    EXPECT_EQ(texture.GetDWORD(), 0u);
}

TEST(EffectVariable, ArraysAreCutToTheCapacityWithAMessageNamingOwnerAndVariable)
{
    const float data[6 * 16] = {};
    struct Case {
        DWORD capacity;
        DWORD count;
        DWORD stored;
        std::string message;
    };
    // Capacity 4 with count 5 stores 4 and logs "(5 > 4)", while an equal count logs nothing.
    // Capacity 0 with count 2 stores nothing and still logs, and 0 with 0 is accepted quietly.
    const Case cases[] = {
        {4, 5, 4, "Error: constant float4x4 matrix array too big (5 > 4) [Grass: Bones]\n"},
        {4, 4, 4, ""},
        {0, 0, 0, ""},
        {0, 2, 0, "Error: constant float4x4 matrix array too big (2 > 0) [Grass: Bones]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        LogWatch log;
        EffectVariable variable("Bones", "Grass");
        // An earlier DWORD set does not stop the array set below from making the type
        // TVMatrixArray.
        variable.SetDWORD(1);
        variable.SetArrayCapacity(c.capacity);
        variable.SetMatrixArray(data, c.count);
        EXPECT_EQ(variable.GetType(), TVMatrixArray);
        // Pointer equality shows the variable keeps the caller's array rather than a copy, so data
        // must stay alive while it is used.
        EXPECT_EQ(variable.GetMatrixArray(), data);
        EXPECT_EQ(variable.GetMatrixCount(), c.stored);
        EXPECT_EQ(log.PlainText(), c.message);
    }

    LogWatch log;
    EffectVariable lights("Lights", "Basic");
    lights.SetArrayCapacity(3);
    // Six float4 vectors against a capacity of 3 are cut to 3, and the message reads "vector"
    // where matrix arrays read "matrix".
    lights.SetVectorArray(data, 6);
    EXPECT_EQ(lights.GetType(), TVVectorArray);
    EXPECT_EQ(lights.GetVectorCount(), 3u);
    EXPECT_EQ(log.PlainText(), "Error: constant float4 vector array too big (6 > 3) [Basic: Lights]\n");
}

TEST(EffectVariable, CopyAssignmentCopiesNamesValuesAndSharesTheArrays)
{
    const float vectors[8] = {};
    EffectVariable source("Source", "Owner");
    source.SetArrayCapacity(2);
    source.SetVectorArray(vectors, 2);
    EffectVariable copy("Other", "");
    // Assignment also overwrites the name and owner ("Other" becomes "Source"), and the copy
    // points at the same vectors array.
    copy = source;
    EXPECT_EQ(copy.GetName(), "Source");
    EXPECT_EQ(copy.GetOwnerName(), "Owner");
    EXPECT_EQ(copy.GetType(), TVVectorArray);
    EXPECT_EQ(copy.GetVectorArray(), vectors);
    EXPECT_EQ(copy.GetVectorCount(), 2u);
    EXPECT_EQ(copy.GetArrayCapacity(), 2u);
}

TEST(EffectVariable, DumpWritesEachKindInItsForm)
{
    auto dump = [](const EffectVariable& variable) {
        // The watch is made inside the lambda, so each returned text holds only that one Dump.
        LogWatch log;
        variable.Dump();
        return log.PlainText();
    };
    EffectVariable undefined("U", "");
    EXPECT_EQ(dump(undefined), "TVUndefined:?;");

    EffectVariable number("N", "");
    number.SetDWORD(0xFFFFFFFE);
    // 0xFFFFFFFE prints as -2, so the DWORD is written as a signed number.
    EXPECT_EQ(dump(number), "TVDWORD:-2");

    EffectVariable vector("V", "");
    vector.SetVector(D3DXVECTOR4(1, -2.5f, 0, 0.125f));
    EXPECT_EQ(dump(vector), "TVVector:(1.000000, -2.500000, 0.000000, 0.125000)");

    EffectVariable matrix("M", "");
    matrix.SetMatrix(Counting(0));
    // Continuation rows start with 10 spaces, the length of "TVMatrix:(", so the columns line up
    // under the first value.
    EXPECT_EQ(dump(matrix), "TVMatrix:(0.000000, 1.000000, 2.000000, 3.000000\n"
                            "          4.000000, 5.000000, 6.000000, 7.000000\n"
                            "          8.000000, 9.000000, 10.000000, 11.000000\n"
                            "          12.000000, 13.000000, 14.000000, 15.000000)");

    EffectVariable texture("T", "");
    texture.SetTexture(FakeTexture(0x10));
    // The texture pointer itself is not printed, only a fixed placeholder.
    EXPECT_EQ(dump(texture), "TVTexture:(-----)");

    const D3DXMATRIX matrices[2] = {Counting(0), Counting(16)};
    EffectVariable matrixArray("MA", "");
    matrixArray.SetArrayCapacity(2);
    // Passing &matrices[0]._11 hands over both matrices as 32 consecutive floats.
    matrixArray.SetMatrixArray(&matrices[0]._11, 2);
    // Each element gets its index and a prefix 18 characters wide for the alignment, and no
    // newline separates one element from the next.
    EXPECT_EQ(dump(matrixArray), "TVMatrixArray[0]:(0.000000, 1.000000, 2.000000, 3.000000\n"
                                 "                  4.000000, 5.000000, 6.000000, 7.000000\n"
                                 "                  8.000000, 9.000000, 10.000000, 11.000000\n"
                                 "                  12.000000, 13.000000, 14.000000, 15.000000)"
                                 "TVMatrixArray[1]:(16.000000, 17.000000, 18.000000, 19.000000\n"
                                 "                  20.000000, 21.000000, 22.000000, 23.000000\n"
                                 "                  24.000000, 25.000000, 26.000000, 27.000000\n"
                                 "                  28.000000, 29.000000, 30.000000, 31.000000)");

    const float vectors[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EffectVariable vectorArray("VA", "");
    vectorArray.SetArrayCapacity(2);
    vectorArray.SetVectorArray(vectors, 2);
    EXPECT_EQ(dump(vectorArray), "TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
                                 "TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)");
}
