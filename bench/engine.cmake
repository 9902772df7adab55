# Full running audio engine on the simulated audio system: CPU per second of
# audio with three captured inputs, and the idle cost of the level poll and
# the watch timer.
if(TARGET velmora_audio AND TARGET velmora_platform_audio)
  add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/engine_bench.cpp)
  target_link_libraries(bench_engine PRIVATE velmora_audio velmora_platform_audio velmora_platform_power
    Qt6::Core benchmark::benchmark)
  set_target_properties(bench_engine PROPERTIES AUTOMOC OFF)
endif()
