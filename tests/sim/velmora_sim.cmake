if(TARGET velmora-sim)
  velmora_add_test(tst_velmora_sim
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_velmora_sim.cpp
    LIBS Qt6::Core
    TIMEOUT 90)
  target_compile_definitions(tst_velmora_sim PRIVATE VELMORA_SIM_EXE="$<TARGET_FILE:velmora-sim>")
  add_dependencies(tst_velmora_sim velmora-sim)
endif()

# velmora-sim on PipeWire: the whole microphone path against the private server.
if(TARGET velmora-sim AND TARGET velmora_audio)
  # velmora-sim with another root QML file (--main <file>).
  add_executable(velmora_sim_test_host ${PROJECT_SOURCE_DIR}/app/sim_main.cpp)
  target_compile_definitions(velmora_sim_test_host PRIVATE VELMORA_SIM_TEST_HOST)
  target_link_libraries(velmora_sim_test_host PRIVATE velmora_app_core_sim velmora_sim_rig
    velmora_platform_workspace velmora_platform_audio velmora_platform_driverstart velmora_platform_power velmora_sim_pwsource hidsim)
  target_compile_definitions(velmora_sim_test_host PRIVATE VELMORA_VERSION="${PROJECT_VERSION}")
  # Beside velmora-sim and the driver, which it starts as they do.
  set_target_properties(velmora_sim_test_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
  velmora_add_test(tst_velmora_sim_pipewire
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_velmora_sim_pipewire.cpp
    LIBS Qt6::Core Qt6::DBus velmora_audio velmora_platform_audio rt
    TIMEOUT 900)
  target_compile_definitions(tst_velmora_sim_pipewire PRIVATE
    VELMORA_SIM_HOST="$<TARGET_FILE:velmora_sim_test_host>"
    VELMORA_DRIVER_PROGRAM="$<TARGET_FILE:velmora-driver>"
    VELMORA_VERSION="${PROJECT_VERSION}"
    VELMORA_QML_DIR="${CMAKE_CURRENT_LIST_DIR}/qml"
    VELMORA_CONTROL_MAIN="${CMAKE_CURRENT_LIST_DIR}/qml/ControlPageMain.qml")
  target_include_directories(tst_velmora_sim_pipewire PRIVATE ${PROJECT_SOURCE_DIR}/tests/pipewire
    ${PROJECT_SOURCE_DIR}/tests/platform)
  add_dependencies(tst_velmora_sim_pipewire velmora_sim_test_host velmora-driver)
  velmora_pipewire_test(tst_velmora_sim_pipewire)
endif()
