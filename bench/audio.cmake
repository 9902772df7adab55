# Microphone chain per 512-frame buffer, with plain libsamplerate beside it.
if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  add_executable(bench_audio ${CMAKE_CURRENT_LIST_DIR}/bench_audio.cpp)
  target_link_libraries(bench_audio PRIVATE velmora_audio velmora_platform_audio benchmark::benchmark)
endif()
