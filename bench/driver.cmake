# The virtual driver's process-thread work for 60 s of audio: one microphone
# region and eight application streams through the shared mixing core.
if(TARGET velmora_driver_core AND TARGET velmora_audio)
  add_executable(bench_driver ${CMAKE_CURRENT_LIST_DIR}/driver_bench.cpp)
  target_link_libraries(bench_driver PRIVATE velmora_driver_core velmora_audio benchmark::benchmark)
endif()
