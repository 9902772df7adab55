# Device pictures (made by art/render.sh, each with its "@2x" form for screens
# of scale 2) and window buttons of the theme and the window frame.
foreach(_kind device device2 device1)
  foreach(_model k7 r40 t90)
    list(APPEND VELMORA_APP_RESOURCES icons/${_kind}_${_model}.png icons/${_kind}_${_model}@2x.png)
  endforeach()
endforeach()
list(APPEND VELMORA_APP_RESOURCES
  icons/close_mac1.svg icons/close_mac2.svg
  icons/min_mac1.svg icons/min_mac2.svg
  icons/max_mac1.svg icons/max_mac2.svg)
