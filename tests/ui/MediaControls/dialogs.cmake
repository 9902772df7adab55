# Update checks and the prompt queue, against a scripted server on 127.0.0.1.
if(TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_ui_dialogs
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_server_runner.cpp ${CMAKE_CURRENT_LIST_DIR}/ServerTestSupport.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h ${PROJECT_SOURCE_DIR}/tests/ui/common/TestVerifier.h
    LIBS velmora_mediacontrolsplugin velmora_mediacontrols velmora_services velmora_platform_codesign
         Qt6::QuickTest Qt6::Quick Qt6::Network
    TIMEOUT 120)
  target_include_directories(tst_ui_dialogs PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_ui_dialogs PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/dialogs")
endif()
