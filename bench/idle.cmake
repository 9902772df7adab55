# Idle application on a private PipeWire with the virtual audio driver,
# against a bare Qt Quick window waking 20 times a second; the bare window
# also serves the start benchmark. The private PipeWire is the tests'
# fixture script; its tone program stands for the microphone's audio device.
if(TARGET velmora-sim AND TARGET velmora-driver)
  if(NOT TARGET velmora-pw-tone)
    add_executable(velmora-pw-tone ${PROJECT_SOURCE_DIR}/tests/pipewire/pw_tone.cpp)
    target_link_libraries(velmora-pw-tone PRIVATE PkgConfig::PIPEWIRE)
  endif()
  qt_add_executable(bench_bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
  target_link_libraries(bench_bare_window PRIVATE Qt6::Gui Qt6::Quick Qt6::Qml)
  # The content window with the library work the application's start needs.
  qt_add_executable(bench_floor_window ${CMAKE_CURRENT_LIST_DIR}/floor_window.cpp)
  target_link_libraries(bench_floor_window PRIVATE Qt6::Gui Qt6::Quick Qt6::Qml Qt6::QuickControls2 Qt6::Network
    Qt6::Sql PkgConfig::PIPEWIRE)
  set(_velmora_app_bench_defs
    VELMORA_SIM_APP="$<TARGET_FILE:velmora-sim>" VELMORA_BARE_WINDOW="$<TARGET_FILE:bench_bare_window>"
    VELMORA_FLOOR_WINDOW="$<TARGET_FILE:bench_floor_window>" VELMORA_SERVER_URL="${VELMORA_SERVER_URL}"
    VELMORA_DRIVER="$<TARGET_FILE:velmora-driver>" VELMORA_PW_TONE="$<TARGET_FILE:velmora-pw-tone>"
    VELMORA_PW_FIXTURE="${PROJECT_SOURCE_DIR}/tests/pipewire/pw-fixture.sh")
  add_executable(bench_idle ${CMAKE_CURRENT_LIST_DIR}/idle_bench.cpp)
  target_link_libraries(bench_idle PRIVATE Qt6::Core benchmark::benchmark)
  target_compile_definitions(bench_idle PRIVATE ${_velmora_app_bench_defs})
  set_target_properties(bench_idle PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_idle velmora-sim velmora-driver velmora-pw-tone bench_bare_window)
  # First frame and resident memory of the application against the content window.
  add_executable(bench_start ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp)
  target_link_libraries(bench_start PRIVATE Qt6::Core Qt6::Gui benchmark::benchmark xcb)
  target_compile_definitions(bench_start PRIVATE ${_velmora_app_bench_defs})
  set_target_properties(bench_start PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_start velmora-sim velmora-driver velmora-pw-tone bench_bare_window bench_floor_window)
endif()
