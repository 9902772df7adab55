# Monitor tab, general tab and factory-reset window over the real settings
# and usage-event stores and stand-ins of the other engine services.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_generaltab
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/generaltab/tst_generaltab_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/generaltab/GeneraltabFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
         velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
    TIMEOUT 120)
  target_include_directories(tst_generaltab PRIVATE ${CMAKE_CURRENT_LIST_DIR}/generaltab
      ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_generaltab PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/generaltab/qml")
endif()
