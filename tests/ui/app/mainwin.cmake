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
