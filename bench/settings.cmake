# Settings writes while the microphone reports attribute changes: the main
# thread's longest stall with the writes, against the same run with writing
# off.
if(TARGET velmora_services AND TARGET velmora_device_sim AND TARGET velmora_sim_mic)
  add_executable(bench_settings ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
  target_link_libraries(bench_settings PRIVATE velmora_services velmora_device_sim velmora_sim_mic hidsim
    benchmark::benchmark)
  set_target_properties(bench_settings PROPERTIES AUTOMOC OFF)
endif()
