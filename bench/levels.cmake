# Interface side of the level meters: one level list through the routing
# mixer, its strips and their meters, against an empty handler.
if(TARGET velmora_ui_appplugin AND TARGET velmora_mediacontrolsplugin)
  qt_add_executable(bench_levels ${CMAKE_CURRENT_LIST_DIR}/levels_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/ui/app/mixer/MixerFakes.h
    ${PROJECT_SOURCE_DIR}/tests/ui/common/UiEngineFakes.h)
  target_include_directories(bench_levels PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/ui/app/mixer ${PROJECT_SOURCE_DIR}/tests/ui/common)
  target_link_libraries(bench_levels PRIVATE Qt6::Gui Qt6::Quick Qt6::QuickControls2 Qt6::Qml
    velmora_services velmora_ui_appplugin velmora_mediacontrolsplugin velmora_mediacontrols
    benchmark::benchmark)
endif()
