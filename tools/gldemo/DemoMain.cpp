// Draws the demo scene headless and writes it as a PNG: quillmere-gl-demo [output.png] [--frames N].
// With --frames it also draws N frames and prints the frames per second.
#include "DemoScene.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const char* output = "quillmere-gl-demo.png";
    int frames = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else
            output = argv[i];
    }
    auto direct3d = TComRef<IDirect3D9>::Adopt(Platform::GL::CreateOpenGLDirect3D());
    TComRef<IDirect3DDevice9> device = Demo::CreateHeadlessDevice(direct3d.Get(), 1280, 720);
    if (!device) {
        std::fprintf(stderr, "no headless Direct3D device\n");
        return 1;
    }
    Demo::DemoScene scene;
    if (FAILED(scene.Create(device.Get(), 1280, 720)) || FAILED(scene.Render(0.6f))) {
        std::fprintf(stderr, "the scene could not be drawn\n");
        return 1;
    }
    if (!Demo::SaveBackBuffer(device.Get(), output)) {
        std::fprintf(stderr, "could not write %s\n", output);
        return 1;
    }
    std::printf("wrote %s\n", output);
    if (frames > 0) {
        auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame)
            scene.Render(0.6f + float(frame) / 30.0f);
        Demo::SaveBackBuffer(device.Get(), output);  // waits for the last frame
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d frames at 1280x720: %.1f frames per second\n", frames, frames / seconds);
    }
    return 0;
}
