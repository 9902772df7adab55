# Native stepping of the level meters' bars and the native route of the
# mixer's levels to them: types of the module itself.
list(APPEND VELMORA_MEDIACONTROLS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MeterAnimation.cpp ${CMAKE_CURRENT_LIST_DIR}/MeterAnimation.h
  ${CMAKE_CURRENT_LIST_DIR}/LevelRoutes.cpp ${CMAKE_CURRENT_LIST_DIR}/LevelRoutes.h)
