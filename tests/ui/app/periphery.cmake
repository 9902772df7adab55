# Settings, support, update-failure, factory-reset and automatic-gain windows
# (their layout in every interface language) over stand-ins of the engine
# services, with the real settings and usage-event stores.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_periphery
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/periphery/tst_periphery_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/periphery/PeripheryFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/TestVerifier.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
         velmora_services velmora_platform_codesign velmora_resources
         velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
    TIMEOUT 120)
  target_include_directories(tst_periphery PRIVATE ${CMAKE_CURRENT_LIST_DIR}/periphery
      ${PROJECT_SOURCE_DIR}/tests/ui/common ${PROJECT_SOURCE_DIR}/tests/common)
  target_compile_definitions(tst_periphery PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/periphery"
    VELMORA_DEBSIG_LAYOUT="${PROJECT_SOURCE_DIR}/resources/linux/debsig/debsig-layout.sh")
endif()
