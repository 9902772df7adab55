# Icons of the colour selectors, the colour picker and the application pickers.
list(APPEND VELMORA_MEDIACONTROLS_RESOURCES
  icons/flush.svg icons/edit.svg icons/plus.svg icons/del.svg icons/minplus.svg
  icons/plus2.svg icons/audio.svg icons/vexologo.svg)
list(REMOVE_DUPLICATES VELMORA_MEDIACONTROLS_RESOURCES)
