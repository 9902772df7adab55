# Microphone tab and equalizer window over stand-ins of the device manager and
# the system bridge, with the real settings and usage-event stores.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  foreach(_mt tab eq)
    velmora_add_test(tst_mictab_${_mt}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/mictab/tst_mictab_main.cpp
              ${CMAKE_CURRENT_LIST_DIR}/mictab/MictabFakes.h
              ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
      LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
           velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
      TIMEOUT 120)
    target_include_directories(tst_mictab_${_mt} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mictab
      ${PROJECT_SOURCE_DIR}/tests/ui/common)
    target_compile_definitions(tst_mictab_${_mt} PRIVATE
      QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/mictab/${_mt}")
  endforeach()
endif()
