# Routing mixer and channel strips over stand-ins of the system bridge, the
# device manager and the usage-event store.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_mixer_strips
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer/tst_mixer_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/mixer/MixerFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
         velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
    ENV QT_QUICK_BACKEND=software
    TIMEOUT 600)
  target_include_directories(tst_mixer_strips PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mixer ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_mixer_strips PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/mixer/strips")
endif()

# The same mixer over the real system bridge and the simulated audio system.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin AND TARGET velmora_bridge
   AND TARGET velmora_device_sim AND TARGET hidsim)
  velmora_add_test(tst_mixer_driver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer/tst_mixer_driver_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/mixer/MixerFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
         velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
         velmora_bridge velmora_device_sim hidsim
    ENV QT_QUICK_BACKEND=software
    TIMEOUT 120)
  target_include_directories(tst_mixer_driver PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mixer ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_mixer_driver PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/mixer/driver")
endif()
