# Pictures of the general tab's hotkey choices.
list(APPEND VELMORA_APP_RESOURCES
  icons/app1.svg icons/app2.svg icons/app3.svg icons/app4.svg icons/app5.svg)
