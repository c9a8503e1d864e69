# The Debian packages: `cpack -G DEB` in the build folder makes zmxplayer_VERSION_ARCH.deb from
# the install rules, and zmxplayer-vlc_VERSION_ARCH.deb from those of the VLC module (component
# vlc), a package of its own so that the player does not pull VLC in, nor VLC the player. Their
# library dependencies are found by dpkg-shlibdeps; the file type, the desktop entry's MIME cache,
# the icon cache and VLC's plugin cache are updated by the dpkg triggers of shared-mime-info,
# desktop-file-utils, the icon theme and libvlc-bin, so no maintainer scripts are needed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zmxplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZMX Player developers <zmxplayer@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZMX_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main)
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME zmxplayer)
set(CPACK_DEBIAN_MAIN_FILE_NAME DEB-DEFAULT)
# each package's description: its summary, then the long description
set(CPACK_DEBIAN_MAIN_DESCRIPTION "Desktop player for ZMX digital video
zmxplay plays ZMX videos (8-bit palettised or 24-bit frames in 4x4 blocks,
with an interleaved sound track) in a window or full-screen. zmx inspects, exports,
encodes, thumbnails and benchmarks ZMX files.")
# the font of the player's on-screen texts, which no library dependency brings
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS "fonts-dejavu-core")
# the file type, the default application and the open-file dialog
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils, zenity | kdialog")
if(TARGET zmx_plugin)
  list(APPEND CPACK_COMPONENTS_ALL vlc)
  set(CPACK_DEBIAN_VLC_PACKAGE_NAME zmxplayer-vlc)
  set(CPACK_DEBIAN_VLC_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_VLC_DESCRIPTION "ZMX digital video in VLC
A demuxer module for VLC 3 that plays, converts and seeks ZMX videos, with the
pictures and the sound that zmx export gives.")
  # the raw picture and sound decoders, and the converter, that VLC plays the module's output with
  set(CPACK_DEBIAN_VLC_PACKAGE_DEPENDS "vlc-plugin-base")
  set(CPACK_DEBIAN_VLC_PACKAGE_ENHANCES "vlc, vlc-bin")
endif()
include(CPack)
