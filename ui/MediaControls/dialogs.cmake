# Icon of the message dialog.
list(APPEND VELMORA_MEDIACONTROLS_RESOURCES icons/info2.svg)
