# Basic controls, driven by mouse and by assignments in Qt Quick Test.
if(TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_controls
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/controls/tst_controls_main.cpp
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml velmora_mediacontrolsplugin
    TIMEOUT 120)
  target_compile_definitions(tst_controls PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/controls")
endif()
