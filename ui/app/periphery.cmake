# Picture of the support window.
list(APPEND VELMORA_APP_RESOURCES icons/erweima.png)
