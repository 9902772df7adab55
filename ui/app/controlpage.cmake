# Back arrow of the device drawer and the success mark of the automatic-gain window.
list(APPEND VELMORA_APP_RESOURCES icons/left.svg icons/success.svg)
