# Idle wake-ups of the application, the virtual driver and the PipeWire
# daemon together, on a private PipeWire server, beside the daemon alone.
if(TARGET velmora AND TARGET velmora-driver)
  if(NOT TARGET velmora-pw-tone)
    add_executable(velmora-pw-tone ${PROJECT_SOURCE_DIR}/tests/pipewire/pw_tone.cpp)
    target_link_libraries(velmora-pw-tone PRIVATE PkgConfig::PIPEWIRE)
  endif()
  add_executable(bench_power ${CMAKE_CURRENT_LIST_DIR}/power_bench.cpp)
  target_link_libraries(bench_power PRIVATE Qt6::Core benchmark::benchmark)
  target_compile_definitions(bench_power PRIVATE
    VELMORA_PW_FIXTURE="${PROJECT_SOURCE_DIR}/tests/pipewire/pw-fixture.sh"
    VELMORA_PW_TONE="$<TARGET_FILE:velmora-pw-tone>"
    VELMORA_DRIVER="$<TARGET_FILE:velmora-driver>"
    VELMORA_APP="$<TARGET_FILE:velmora>")
  set_target_properties(bench_power PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_power velmora-pw-tone velmora-driver velmora)
endif()
