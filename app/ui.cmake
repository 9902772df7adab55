# The interface's shared controls and managers ("import MediaControls"),
# imported as a static plugin by start-up next to the main module.
if(TARGET velmora_mediacontrolsplugin)
  target_link_libraries(velmora_app_core PRIVATE velmora_mediacontrolsplugin)
endif()
