# Theme utilities and the window frame, on the module's own documents.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_theme
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/theme/tst_theme_main.cpp
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml
         velmora_ui_appplugin velmora_mediacontrolsplugin
    TIMEOUT 120)
  target_compile_definitions(tst_theme PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/theme")
endif()
