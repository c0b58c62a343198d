#include "Platform/OpenGL/GeometryStage.h"

#include <cstring>
#include <sstream>

namespace Platform::GL {

namespace {

// The interface's varyings, as the vertex stage writes them and this stage passes them on.
struct Varying {
    const char* type;
    const char* name;
    bool colour;  // flat under flat shading
};
constexpr Varying kVaryings[] = {{"vec4", "vDiffuse", true},
                                 {"vec4", "vSpecular", true},
                                 {"float", "vFogFactor", false},
                                 {"float", "vFogDepth", false}};

// What a vertex stage's varying is called when it feeds this stage.
std::string FedName(const char* name)
{
    return std::string("qmGs") + (name + 1);
}

// The coordinates of set n of input vertex v; wrapped components moved to within 0.5 of vertex 0's.
std::string TexCoord(const GeometryKey& key, int v, int n)
{
    const std::string input = FedName("vTexCoord") + "[" + std::to_string(v) + "][" + std::to_string(n) + "]";
    if (v == 0 || (key.wrap[n] & 0xF) == 0)
        return input;
    std::string mask = "vec4(";
    for (int c = 0; c < 4; ++c)
        mask += std::string(c ? ", " : "") + ((key.wrap[n] >> c) & 1 ? "1.0" : "0.0");
    mask += ")";
    const std::string reference = FedName("vTexCoord") + "[0][" + std::to_string(n) + "]";
    return input + " - floor(" + input + " - " + reference + " + 0.5) * " + mask;
}

// One output vertex: the position given, the values of input vertex v, and under flat shading the colours
// of input vertex colourFrom.
void WriteEmit(std::ostringstream& out, const GeometryKey& key, int v, const std::string& position,
               const std::string& colourFrom)
{
    const std::string index = "[" + std::to_string(v) + "]";
    out << "    gl_Position = " << position << ";\n";
    for (const Varying& varying : kVaryings)
        out << "    " << varying.name << " = " << FedName(varying.name)
            << (varying.colour && key.flat ? "[" + colourFrom + "]" : index) << ";\n";
    for (int n = 0; n < kStageCount; ++n)
        out << "    vTexCoord[" << n << "] = " << TexCoord(key, v, n) << ";\n";
    for (int plane = 0; plane < kClipPlaneCount; ++plane)
        if (key.clipPlanes & (1 << plane))
            out << "    gl_ClipDistance[" << plane << "] = gl_in" << index << ".gl_ClipDistance[" << plane << "];\n";
    out << "    EmitVertex();\n";
}

// A one-pixel line from the end vertex along the line's major axis, when the line has a length on screen
// and both ends lie in front of the eye (otherwise the end is clipped away).
void WriteLastPixel(std::ostringstream& out, const GeometryKey& key)
{
    out << "    if (uLastLine < 0 || gl_PrimitiveIDIn == uLastLine) {\n"
           "        vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position;\n"
           "        vec2 pixels = (b.xy / b.w - a.xy / a.w) * uViewportSize;\n"
           "        if (a.w > 0.0 && b.w > 0.0 && pixels != vec2(0.0)) {\n"
           "            vec2 along = abs(pixels.x) >= abs(pixels.y) ? vec2(1.0, 0.0) : vec2(0.0, 1.0);\n"
           "            vec2 step = along * sign(pixels) * 2.0 / uViewportSize;\n";
    WriteEmit(out, key, 1, "b", "0");
    WriteEmit(out, key, 1, "b + vec4(step * b.w, 0.0, 0.0)", "0");
    out << "            EndPrimitive();\n        }\n    }\n";
}

}  // namespace

bool GeometryKey::operator==(const GeometryKey& other) const
{
    return std::memcmp(this, &other, sizeof other) == 0;
}

std::string GeometryFeedDefines()
{
    std::string defines;
    for (const Varying& varying : kVaryings)
        defines += std::string("#define ") + varying.name + " " + FedName(varying.name) + "\n";
    return defines + "#define vTexCoord " + FedName("vTexCoord") + "\n";
}

std::string GenerateGeometryShader(const GeometryKey& key)
{
    const bool lines = key.input == GeometryInput::Lines;
    const int vertices = lines ? 2 : 3;
    std::ostringstream out;
    out << "#version 330 core\n#extension GL_ARB_arrays_of_arrays : require\n"
        << "layout(" << (lines ? "lines" : "triangles") << ") in;\n"
        << "layout(" << (lines ? "line_strip" : "triangle_strip")
        << ", max_vertices = " << (vertices + (key.lastPixel ? 2 : 0)) << ") out;\n";
    for (const Varying& varying : kVaryings) {
        const char* qualifier = varying.colour && key.flat ? "flat " : "";
        out << qualifier << "in " << varying.type << " " << FedName(varying.name) << "[];\n"
            << qualifier << "out " << varying.type << " " << varying.name << ";\n";
    }
    out << "in vec4 " << FedName("vTexCoord") << "[][8];\nout vec4 vTexCoord[8];\n";
    if (key.clipPlanes != 0)
        out << "out float gl_ClipDistance[6];\n";
    if (key.lastPixel)
        out << "uniform vec2 uViewportSize;\nuniform int uLastLine;\n";
    out << "void main() {\n";
    // OpenGL hands this stage the provoking vertex first, and the first vertex emitted provokes the output:
    // flat colours stay those of the same vertex.
    for (int v = 0; v < vertices; ++v)
        WriteEmit(out, key, v, "gl_in[" + std::to_string(v) + "].gl_Position", std::to_string(v));
    out << "    EndPrimitive();\n";
    if (lines && key.lastPixel)
        WriteLastPixel(out, key);
    out << "}\n";
    return out.str();
}

}  // namespace Platform::GL
