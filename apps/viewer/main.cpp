// QuillmereViewer entry point.
#include "Platform/Shaders/OpenGLBackend.h"
#include "Utils/TextTable.h"

// The viewer's table of translated texts is its resource 111.
CLanguageTable g_LanguageTable("", 111);

int main()
{
    Platform::InstallOpenGLBackend();
    return 0;
}
