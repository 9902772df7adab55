# Direction arrows of the lighting tab and its wave page.
list(APPEND VELMORA_APP_RESOURCES icons/left_aw.svg icons/right_aw.svg)
