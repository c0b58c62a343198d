// quillmere-scenegen: makes the scene content the viewer loads, the same bytes for the same seed.
//   quillmere-scenegen --out <folder> [--seed <number>]
// Writes the scene packs "quillmere.SSS", "Skybox1024.sss" and "Skybox2048.sss", the loose textures
// "Bump.dds", "Environment.dds" and "Grass_Surface01_01.jpg", the grass's walkable surface
// "Grass_Surface01.bin", and the name lists "Leaves.txt", "UnderwaterObjects.txt", "AbovewaterObjects.txt" and
// "SpecularOccluders.txt".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Content.h"
#include "SceneContent.h"
#include "Scene/PackWriter/ScenePackWriter.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    return file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) && file.flush();
}

int Usage()
{
    std::fprintf(stderr, "usage: quillmere-scenegen --out <folder> [--seed <number>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::filesystem::path out;
    uint64_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--out")
            out = argv[i + 1];
        else if (option == "--seed")
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        else
            return Usage();
    }
    if (out.empty() || argc % 2 == 0)
        return Usage();
    std::error_code error;
    std::filesystem::create_directories(out, error);

    FileSet files;
    ScenePack::Scene main, sky1024, sky2048;
    Content::BuildMainScene(seed, &main, &files);
    Content::BuildSkyboxes(&sky1024, &sky2048);
    files["quillmere.SSS"] = ScenePackWriter::Serialize(main);
    files["Skybox1024.sss"] = ScenePackWriter::Serialize(sky1024);
    files["Skybox2048.sss"] = ScenePackWriter::Serialize(sky2048);

    for (const auto& [name, bytes] : files) {
        if (bytes.empty() || !WriteFile(out / name, bytes)) {
            std::fprintf(stderr, "quillmere-scenegen: cannot make %s\n", (out / name).c_str());
            return 1;
        }
    }
    const SceneContent::SSurfaceCells cells = SceneContent::GrassSurfaceCells();
    if (!Content::WriteSurfaceFile(main, SceneContent::kGrassSurface, cells.x, cells.y, out)) {
        std::fprintf(stderr, "quillmere-scenegen: cannot make %s\n", (out / SceneContent::kGrassSurfaceFile).c_str());
        return 1;
    }
    return 0;
}
