# Main window (knob hotkey, start report, more menu) and the welcome page
# with its firmware-upgrade flow, over stand-ins of the engine services.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  foreach(_mw main welcome)
    velmora_add_test(tst_mainwin_${_mw}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwin/tst_mainwin_main.cpp
              ${CMAKE_CURRENT_LIST_DIR}/mainwin/MainwinFakes.h
              ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
      LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
           velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
      TIMEOUT 120)
    target_include_directories(tst_mainwin_${_mw} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mainwin
      ${PROJECT_SOURCE_DIR}/tests/ui/common)
    target_compile_definitions(tst_mainwin_${_mw} PRIVATE
      QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/mainwin/${_mw}")
  endforeach()
endif()

# The welcome page's upgrade screen over the real device manager and a
# simulated microphone.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin AND TARGET velmora_device_sim
   AND TARGET velmora_sim_mic)
  velmora_add_test(tst_mainwin_device
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwin/tst_mainwin_device.cpp
            ${CMAKE_CURRENT_LIST_DIR}/mainwin/MainwinFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
         velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
         velmora_device_sim velmora_sim_mic hidsim
    TIMEOUT 120)
  target_include_directories(tst_mainwin_device PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mainwin
    ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_mainwin_device PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/mainwin/device")
endif()
