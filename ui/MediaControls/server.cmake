# Native part of the server client and the update checks: the configured
# addresses and the installer signature check. The library target is made
# after the fragments are read, so the sources join it at the end of the folder.
set(VELMORA_SERVER_URL "https://api.velmora.example" CACHE STRING "Base address of the update and statistics server")
set(VELMORA_WEB_URL "https://www.velmora.example" CACHE STRING "Maker's web site (support and download pages)")
set(VELMORA_WEB_CN_URL "https://cn.velmora.example" CACHE STRING "Maker's Chinese download site")
set(VELMORA_RELEASE_URL "http://release.velmora.example:8081" CACHE STRING "Release server of the privacy pages")
set(VELMORA_CHAT_URL "https://chat.velmora.example" CACHE STRING "Customer chat web client")
set(VELMORA_CHAT_INVITE_KEY "00000000-0000-4000-8000-000000000000" CACHE STRING "Invite key of the chat widget")
set(VELMORA_WEB_TITLE "VEXO" CACHE STRING "Title of the maker's web site for the chat widget")

set(_velmora_server_native_dir ${CMAKE_CURRENT_LIST_DIR})
function(_velmora_server_native)
  if(NOT TARGET velmora_mediacontrols)
    return()
  endif()
  set(d ${_velmora_server_native_dir})
  target_sources(velmora_mediacontrols PRIVATE
    ${d}/ServerConfig.cpp ${d}/ServerConfig.h ${d}/UpdateFiles.cpp ${d}/UpdateFiles.h)
  target_include_directories(velmora_mediacontrols PUBLIC ${d})
  set_source_files_properties(${d}/ServerConfig.cpp TARGET_DIRECTORY velmora_mediacontrols PROPERTIES
    COMPILE_DEFINITIONS "VELMORA_SERVER_URL=\"${VELMORA_SERVER_URL}\";VELMORA_WEB_URL=\"${VELMORA_WEB_URL}\";VELMORA_WEB_CN_URL=\"${VELMORA_WEB_CN_URL}\";VELMORA_RELEASE_URL=\"${VELMORA_RELEASE_URL}\";VELMORA_CHAT_URL=\"${VELMORA_CHAT_URL}\";VELMORA_CHAT_INVITE_KEY=\"${VELMORA_CHAT_INVITE_KEY}\";VELMORA_WEB_TITLE=\"${VELMORA_WEB_TITLE}\";VELMORA_APP_VERSION=\"${PROJECT_VERSION}\"")
  target_link_libraries(velmora_mediacontrols PRIVATE velmora_platform_codesign Qt6::Qml)
endfunction()
cmake_language(DEFER CALL _velmora_server_native)
