# The Debian package, built by `cpack -G DEB` from what the install rules put in place.
# CPack rather than debian/ + dpkg-buildpackage: the version, the file list and the build
# options stay in CMake alone, and no second build system has to follow them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane-tobbin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "Korvane Tobbin developers <tobbin@korvane.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy the text of a screen region to the clipboard")
# Lines of at most 80 characters, as Debian's policy asks of the description.
set(CPACK_PACKAGE_DESCRIPTION
    "Korvane Tobbin is a small tray program that turns a region of the screen into\n"
    "text on the clipboard. Press the shortcut, drag a rectangle, and the recognised\n"
    "text is ready to paste. Recognition runs on the machine with Tesseract or,\n"
    "with the user's consent, through the Codex CLI or Claude Code that the user\n"
    "has installed and logged into. The user interface is in Japanese.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the tools we start, the language data of the default
# languages, the Qt plugins loaded at run time (Wayland platform, SVG images and icons) and Qt's
# Japanese texts for its own dialogs and menus.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "tesseract-ocr-jpn, tesseract-ocr-jpn-vert, tesseract-ocr-eng, maim, slop, xclip, grim, slurp, wl-clipboard, qt6-wayland, libqt6svg6, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS
    "tesseract-ocr-chi-sim, tesseract-ocr-chi-tra, tesseract-ocr-kor, gnome-screenshot, kde-spectacle")
include(CPack)
