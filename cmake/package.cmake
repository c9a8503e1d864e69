# The Debian package: `cpack -G DEB` in the build folder makes zmxplayer_VERSION_ARCH.deb from
# the install rules. Its library dependencies are found by dpkg-shlibdeps; the file type, the
# desktop entry's MIME cache and the icon cache are updated by the dpkg triggers of
# shared-mime-info, desktop-file-utils and the icon theme, so no maintainer scripts are needed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zmxplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop player for ZMX digital video")
set(CPACK_PACKAGE_CONTACT "ZMX Player developers <zmxplayer@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZMX_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# the long description; the summary above becomes its first line
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "zmxplay plays ZMX videos (8-bit palettised or 24-bit frames in 4x4 blocks,
with an interleaved sound track) in a window or full-screen. zmx inspects, exports,
encodes, thumbnails and benchmarks ZMX files.")
# the font of the player's on-screen texts, which no library dependency brings
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# the file type, the default application and the open-file dialog
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils, zenity | kdialog")
include(CPack)
