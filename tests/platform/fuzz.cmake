# Fuzz targets of the audio platform, replayed over their seeds.
velmora_add_fuzz_replay(shm_ring SOURCE ${CMAKE_CURRENT_LIST_DIR}/audio/fuzz/shm_ring_fuzz.cpp LIBS velmora_platform_audio)
velmora_add_fuzz_replay(routing SOURCE ${CMAKE_CURRENT_LIST_DIR}/audio/fuzz/routing_fuzz.cpp LIBS velmora_platform_audio)
