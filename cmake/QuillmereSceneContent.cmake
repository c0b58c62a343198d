# Where the scene content lies once tools/scenegen has made it at build time (target
# quillmere_scene_content): the scene packs, the loose textures and the name lists the viewer loads.
# Set here, before any folder is configured, so that the programs and tests can name the files.
set(QUILLMERE_SCENE_SEED 1 CACHE STRING "The seed the scene content is made from")
set(QUILLMERE_SCENE_CONTENT_DIR ${PROJECT_BINARY_DIR}/resources/scene)
set(QUILLMERE_SCENE_CONTENT_FILES quillmere.SSS Skybox1024.sss Skybox2048.sss Bump.dds Environment.dds
    Grass_Surface01_01.jpg Grass_Surface01.bin Leaves.txt UnderwaterObjects.txt AbovewaterObjects.txt
    SpecularOccluders.txt)
