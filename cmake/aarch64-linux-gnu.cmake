# Cross build for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu) and the
# arm64 -dev packages of Debian's multiarch (/usr/lib/aarch64-linux-gnu); the programs and tests
# run under qemu's user-mode emulator. scripts/build-arm64 uses it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The programs run with the arm64 loader and libraries of multiarch (libc6:arm64, libstdc++6:arm64),
# all from one build of the C library: the cross compiler's own copy under /usr/aarch64-linux-gnu
# (qemu's -L) is another build, and its loader beside the multiarch libc hangs every fork.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static CACHE STRING "runs the arm64 programs on this machine")
# libraries and headers of the target only; programs (the build's tools) of this machine
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config reads the arm64 packages' files, never this machine's
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
