# Microphone chain per 512-frame buffer (with the bridge's processing), paired
# with plain libsamplerate.
if(TARGET velmora_audio AND TARGET velmora_platform_audio AND TARGET velmora_bridge AND TARGET velmora_device_sim)
  add_executable(bench_audio ${CMAKE_CURRENT_LIST_DIR}/bench_audio.cpp)
  target_link_libraries(bench_audio PRIVATE velmora_audio velmora_platform_audio velmora_bridge velmora_device_sim
    hidsim benchmark::benchmark)
  set_target_properties(bench_audio PROPERTIES AUTOMOC OFF)
endif()
