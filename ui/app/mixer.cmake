# Pictures and buttons of the routing mixer's strips.
list(APPEND VELMORA_APP_RESOURCES
  icons/zb.svg icons/jt.svg icons/settings.svg icons/audio.svg
  icons/jt_btn.svg icons/zt_btn.svg icons/zb_btn.svg icons/del2.svg)
