# Where the scene's sounds lie once tools/soundgen has made them at build time (target
# quillmere_sound_content). Set here, before any folder is configured, so that the programs and tests can
# name the files.
set(QUILLMERE_SOUND_SEED 1 CACHE STRING "The seed the scene's sounds are made from")
set(QUILLMERE_SOUND_CONTENT_DIR ${PROJECT_BINARY_DIR}/resources/sounds)
set(QUILLMERE_SOUND_CONTENT_FILES ambient01.ogg river_flow_mono.ogg music01.ogg)
