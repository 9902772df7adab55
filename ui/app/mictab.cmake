# Icons of the microphone tab and the equalizer window.
list(APPEND VELMORA_APP_RESOURCES
  icons/ae_ys.svg icons/ae_bk.svg icons/ae_yx.svg icons/ae_zb.svg icons/ae_zdy.svg
  icons/right.svg
  icons/gbz.svg icons/rs.svg icons/dq.svg icons/pt.svg icons/zp.svg icons/dzp.svg
  icons/zdy.svg icons/plus2.svg icons/del.svg)
