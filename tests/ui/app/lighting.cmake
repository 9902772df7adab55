# Lighting tab and its effect pages: values stored, bytes handed to the device
# manager, usage events, device reports and reloads.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_lighting
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lighting/tst_lighting_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/lighting/LightingFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml
         velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
    TIMEOUT 120)
  target_include_directories(tst_lighting PRIVATE ${CMAKE_CURRENT_LIST_DIR}/lighting
      ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_lighting PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/lighting")
endif()
