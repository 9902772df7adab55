# Device pictures and window buttons of the theme and the window frame.
list(APPEND VELMORA_APP_RESOURCES
  icons/device_k7.png icons/device_r40.png icons/device_t90.png
  icons/device2_k7.png icons/device2_r40.png icons/device2_t90.png
  icons/device1_k7.png icons/device1_r40.png icons/device1_t90.png
  icons/close_mac1.svg icons/close_mac2.svg
  icons/min_mac1.svg icons/min_mac2.svg
  icons/max_mac1.svg icons/max_mac2.svg)
