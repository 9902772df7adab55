# Pictures of the main window's more menu and of the welcome page.
list(APPEND VELMORA_APP_RESOURCES
  icons/more.svg icons/bz.svg icons/kf.svg icons/sz.svg
  icons/vexo.svg icons/home_img.png)
