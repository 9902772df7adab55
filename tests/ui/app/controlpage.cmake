# Control page with its device drawer, and the automatic-gain window, over
# stand-ins of the device link, system bridge and HTTP client.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  foreach(_cp page autogain)
    velmora_add_test(tst_controlpage_${_cp}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/controlpage/tst_controlpage_main.cpp
              ${CMAKE_CURRENT_LIST_DIR}/controlpage/ControlpageFakes.h
              ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
      LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
           velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
      TIMEOUT 600)
    target_include_directories(tst_controlpage_${_cp} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/controlpage
      ${PROJECT_SOURCE_DIR}/tests/ui/common)
    target_compile_definitions(tst_controlpage_${_cp} PRIVATE
      QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/controlpage/${_cp}")
  endforeach()
endif()
