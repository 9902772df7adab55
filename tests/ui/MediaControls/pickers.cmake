# Level meters, colour picker and selectors, application pickers.
if(TARGET velmora_mediacontrolsplugin)
  function(velmora_add_pickers_test name dir)
    velmora_add_test(${name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/pickers/tst_pickers_main.cpp
              ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
      LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml
           velmora_services velmora_mediacontrolsplugin
      ENV QT_QUICK_BACKEND=software QT_QUICK_CONTROLS_STYLE=Material
      TIMEOUT 180)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/ui/common)
    target_compile_definitions(${name} PRIVATE
      QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/pickers/${dir}")
  endfunction()

  velmora_add_pickers_test(tst_level_meters meters)
  velmora_add_pickers_test(tst_color_picker colorpicker)
  velmora_add_pickers_test(tst_color_selectors selectors)
  velmora_add_pickers_test(tst_app_pickers apps)
endif()
