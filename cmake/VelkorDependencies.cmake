# The system libraries Velkor links, found through pkg-config. This file is
# also installed with the package, so that a program using an installed Velkor
# finds the same imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(VELKOR_SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The GL device's context without a display; GL itself is reached through
# the context's function lookup, so only its headers are needed.
pkg_check_modules(VELKOR_EGL REQUIRED IMPORTED_TARGET egl)
# Archives (ZIP containers), JPEG and PNG (zlib through libpng).
pkg_check_modules(VELKOR_ZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(VELKOR_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(VELKOR_PNG REQUIRED IMPORTED_TARGET libpng zlib)
pkg_check_modules(VELKOR_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(VELKOR_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# Ogg Vorbis decoding of the library's sound files.
pkg_check_modules(VELKOR_VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
# Glyph outlines and the lookup of installed faces.
pkg_check_modules(VELKOR_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(VELKOR_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
