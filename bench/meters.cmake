# The meters while sound plays: the application on a private PipeWire with
# eight application streams and its microphone, against a window animating
# as many plain bars at 20 Hz (targets of idle.cmake, included before).
if(TARGET bench_idle AND TARGET velmora_services AND TARGET velmora_platform_audio)
  add_executable(bench_meters ${CMAKE_CURRENT_LIST_DIR}/meters_bench.cpp)
  target_link_libraries(bench_meters PRIVATE Qt6::Core Qt6::Gui xcb velmora_services velmora_platform_audio benchmark::benchmark)
  target_compile_definitions(bench_meters PRIVATE ${_velmora_app_bench_defs})
  set_target_properties(bench_meters PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_meters velmora-sim velmora-driver velmora-pw-tone bench_bare_window)
endif()
