// quillmere-scenelist: lists the scene content the viewer loads, checks it against what the scene looks
// for, and draws it through its cameras.
//   quillmere-scenelist [--check] <content folder>
//   quillmere-scenelist --render <content folder> <picture folder> [<width> <height>]
// Prints every pack's images, materials (with the map set their effect is chosen by), geometry objects,
// lights and cameras. With --check it then prints every problem it finds and fails when there is one.
// With --render it draws the scene headless through every camera and writes one PNG a camera, named after
// it, printing what the loader logged and the effect each material draws with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Effects/EffectManager.h"
#include "Effects/Material.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/ShaderTranslator.h"
#include "Scene/Model/Scene.h"
#include "SceneContent.h"
#include "ScenePictures.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: quillmere-scenelist [--check] <content folder>\n"
                         "       quillmere-scenelist --render <content folder> <picture folder> [<width> <height>]\n");
    return 2;
}

int List(bool check)
{
    const SceneContent::SContent content = SceneContent::Read();
    for (const auto& [name, pack] : content.packs)
        if (pack)
            std::fputs(SceneContent::List(name, *pack).c_str(), stdout);
    if (!check)
        return 0;
    const std::vector<std::string> problems = SceneContent::Check(content);
    for (const std::string& problem : problems)
        std::printf("problem: %s\n", problem.c_str());
    std::printf("%zu problems\n", problems.size());
    return problems.empty() ? 0 : 1;
}

// Unbinds everything the frame left on the device, so that the scene's objects can go.
void UnbindDevice(IDirect3DDevice9* device)
{
    for (DWORD stage = 0; stage < 8; ++stage)
        device->SetTexture(stage, nullptr);
    device->SetIndices(nullptr);
    for (UINT stream = 0; stream < 3; ++stream)
        device->SetStreamSource(stream, nullptr, 0, 0);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
}

int Render(const std::filesystem::path& out, UINT width, UINT height)
{
    Platform::Shaders::InstallShaderTranslator();
    CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
    IDirect3D9* direct3D = Platform::GL::CreateOpenGLDirect3D();
    IDirect3DDevice9* device = ScenePictures::CreatePictureDevice(direct3D, width, height);
    if (!device) {
        std::fprintf(stderr, "quillmere-scenelist: no headless OpenGL device\n");
        return 1;
    }
    CDeviceStateManager::GetInstance()->SetDevice(device);

    int result = 0;
    {
        ScenePictures::CSceneView view(device);
        const size_t logged = g_Log.GetText().size();
        view.Load();
        std::fputs(g_Log.GetText().substr(logged).c_str(), stdout);
        std::error_code error;
        std::filesystem::create_directories(out, error);
        for (Camera* camera : view.GetCameras()) {
            const ScenePictures::SPicture picture = view.Draw(camera);
            const std::filesystem::path file = out / (picture.camera + ".png");
            if (!ScenePictures::WritePng(file, picture)) {
                std::fprintf(stderr, "quillmere-scenelist: cannot write %s\n", file.c_str());
                result = 1;
            }
        }
        // The effect every material chose from its maps.
        for (Scene* scene : {&view.GetMainScene(), &view.GetSkyScene()})
            for (const auto& [name, material] : scene->GetMaterials()) {
                const std::string& effect = material->GetEffectPart().GetEffect().GetName();
                std::printf("%-16s draws with %s\n", name.c_str(), effect.empty() ? "(not drawn)" : effect.c_str());
            }
        UnbindDevice(device);
    }
    EffectManager::ReleaseInstance();
    ReleaseNormalizationCubeMap();
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    CDeviceStateManager::SetInstance(nullptr);
    device->Release();
    direct3D->Release();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    const bool render = (argc == 4 || argc == 6) && std::strcmp(argv[1], "--render") == 0;
    if (argc != 2 && !check && !render)
        return Usage();
    Storage::CDiskStorage folder;
    folder.SetRoot(render ? argv[2] : argv[argc - 1]);
    Storage::CMainStorage::GetInstance()->AddStorage(&folder, false);
    int result = 0;
    if (render) {
        const UINT width = argc == 6 ? UINT(std::atoi(argv[4])) : 800;
        const UINT height = argc == 6 ? UINT(std::atoi(argv[5])) : 600;
        result = width > 0 && height > 0 ? Render(argv[3], width, height) : Usage();
    } else {
        result = List(check);
    }
    Storage::CMainStorage::GetInstance()->RemoveStorage(&folder);
    return result;
}
