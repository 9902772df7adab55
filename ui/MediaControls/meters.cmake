# Native stepping of the level meters' bars. The library target is made
# after the fragments are read, so the sources join it at the end of the folder.
set(_velmora_meters_native_dir ${CMAKE_CURRENT_LIST_DIR})
function(_velmora_meters_native)
  if(NOT TARGET velmora_mediacontrols)
    return()
  endif()
  set(d ${_velmora_meters_native_dir})
  target_sources(velmora_mediacontrols PRIVATE ${d}/MeterAnimation.cpp ${d}/MeterAnimation.h)
  target_include_directories(velmora_mediacontrols PUBLIC ${d})
endfunction()
cmake_language(DEFER CALL _velmora_meters_native)
