# Idle application (with and without a simulated microphone) against a bare
# Qt Quick window; the bare window also serves the start benchmark.
if(TARGET velmora-sim)
  qt_add_executable(bench_bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  target_link_libraries(bench_bare_window PRIVATE Qt6::Gui Qt6::Quick Qt6::Qml)
  add_executable(bench_idle ${CMAKE_CURRENT_LIST_DIR}/idle_bench.cpp)
  target_link_libraries(bench_idle PRIVATE Qt6::Core benchmark::benchmark)
  target_compile_definitions(bench_idle PRIVATE
    VELMORA_SIM_APP="$<TARGET_FILE:velmora-sim>" VELMORA_BARE_WINDOW="$<TARGET_FILE:bench_bare_window>")
  set_target_properties(bench_idle PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_idle velmora-sim bench_bare_window)
endif()
# First frame and resident memory of the application against the bare window.
if(TARGET velmora-sim)
  add_executable(bench_start ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp)
  target_link_libraries(bench_start PRIVATE Qt6::Core benchmark::benchmark)
  target_compile_definitions(bench_start PRIVATE
    VELMORA_SIM_APP="$<TARGET_FILE:velmora-sim>" VELMORA_BARE_WINDOW="$<TARGET_FILE:bench_bare_window>")
  set_target_properties(bench_start PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_start velmora-sim bench_bare_window)
endif()
