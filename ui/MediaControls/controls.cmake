# Icons of the basic controls.
list(APPEND VELMORA_MEDIACONTROLS_RESOURCES
  icons/dot.svg icons/stat1.svg icons/stat2.svg icons/stat3.svg icons/stat4.svg
  icons/info.svg icons/down.svg icons/right2.svg icons/select.svg)
