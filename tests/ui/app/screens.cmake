# The control page (mixer strips, device drawer and its tabs), the equalizer
# and the welcome page laid out in every interface language and model, in a
# real window on an X server of the test's own, with screenshots kept for review.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_screens
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens/tst_screens_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controlpage/ControlpageFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
         velmora_services velmora_resources
         velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
    TIMEOUT 600)
  target_link_libraries(tst_screens PRIVATE xcb)
  target_include_directories(tst_screens PRIVATE ${CMAKE_CURRENT_LIST_DIR}/controlpage
    ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_screens PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/screens")
endif()

# The parts of the windows that change with their state (firmware card, key
# field, colour pickers, prompt bar, upgrade screen, the mixer beside the
# drawer) in every interface language, at the default and the smallest size.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_screens_parts
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens/tst_screens_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controlpage/ControlpageFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
         velmora_services velmora_resources
         velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
    TIMEOUT 900)
  target_link_libraries(tst_screens_parts PRIVATE xcb)
  target_include_directories(tst_screens_parts PRIVATE ${CMAKE_CURRENT_LIST_DIR}/controlpage
    ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_screens_parts PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/screenparts")
endif()

# The main window and the smaller windows on a 1366 x 768 laptop screen,
# whole or less the desktop's panels.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  velmora_add_test(tst_screens_small
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens/tst_screens_main.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controlpage/ControlpageFakes.h
            ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h
    LIBS Qt6::QuickTest Qt6::Quick Qt6::QuickControls2 Qt6::Qml Qt6::Gui
         velmora_services velmora_resources
         velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
    TIMEOUT 300)
  target_link_libraries(tst_screens_small PRIVATE xcb)
  target_include_directories(tst_screens_small PRIVATE ${CMAKE_CURRENT_LIST_DIR}/controlpage
    ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_compile_definitions(tst_screens_small PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}/screensmall"
    VELMORA_XVFB_SCREEN="1366x768x24")
endif()
