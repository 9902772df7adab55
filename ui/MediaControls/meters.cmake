# Native stepping of the level meters' bars: types of the module itself.
list(APPEND VELMORA_MEDIACONTROLS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MeterAnimation.cpp ${CMAKE_CURRENT_LIST_DIR}/MeterAnimation.h)
